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
// Makes widget sensitive when the low byte of flag is not 0, insensitive
// otherwise; nothing while widget is null.
void kit_enable(GtkWidget* widget, int flag);
// A label showing text.
GtkWidget* kit_label(const char* text);
// An entry of at most maxLength characters checked by event_changed with
// record, then given text (which passes through the check).
GtkWidget* kit_validatedEntry(EntryData* record, const char* text, int maxLength);
// A combo box of the count texts with item `active` selected (none when it is
// outside them).
GtkWidget* kit_textCombo(const char* const* texts, int count, int active);
