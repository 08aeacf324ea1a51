// Small builders the windows share: a button with its "clicked" action, a
// label, a validated numeric entry and a combo box of texts, each shown.
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "dialogs/event_text.h"

// The "clicked" handler that runs Action.
template <void (*Action)()>
void kit_clicked(GtkButton*, gpointer)
{
    Action();
}

// A button labelled `label` whose "clicked" signal runs onClicked.
GtkWidget* kit_button(const char* label, GCallback onClicked);
// The button in *global, built by kit_button when there is none; a button
// destroyed with its window clears *global, so that a window built again
// gets a new one.
GtkWidget* kit_keptButton(GtkWidget** global, const char* label, GCallback onClicked);
// Makes widget sensitive when the low byte of flag is not 0, insensitive
// otherwise; nothing while widget is null.
void kit_enable(GtkWidget* widget, int flag);
// A label showing text.
GtkWidget* kit_label(const char* text);
// A combo box of the count texts with item `active` selected (none when it is
// outside them).
GtkWidget* kit_textCombo(const char* const* texts, int count, int active);
