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

// Lets widget take at least width x height pixels and more when what it holds
// asks for more: the sizes a window was designed with stay its smallest size,
// and text set in larger fonts is never cut. -1 leaves that side natural.
void kit_atLeast(GtkWidget* widget, int width, int height);
// Widens each column of list to what its title and its cells need, never
// below minWidths[c]; only columns whose width changes are set.
void kit_fitColumns(GtkCList* list, const int* minWidths);
// Lets scrolled, the scrolled window around list, ask for the room to show
// every column of the list without scrolling sideways and `rows` rows (no
// more than half the screen's height), and never less than width x height.
void kit_listRoom(GtkWidget* scrolled, GtkCList* list, int width, int height, int rows);
