// The DALI window: shows the DALI list of one DMX-to-DALI converter as its
// device record holds it, refreshed every second, and offers the operations
// on it: randomize and search the DALI bus, read the list again, give an entry
// a new short address and edit an entry's DALI parameters. A modal dialog.
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "devices/devices.h"

constexpr int DALI_LIST_COLUMNS = 10;
constexpr guint DALI_REFRESH_MS = 1000;

// Builds the window for the converter's record over parent, runs it until it
// is closed and destroys it; returns 0. Without a record it tells the user
// and opens nothing.
int dali_dialog(dev_record* record, GtkWidget* parent);
// The "DALI setup" frame with the list and the button column; the record
// becomes the converter shown, window the parent of the dialogs.
GtkWidget* getDaliPanel(dev_record* record, GtkWidget* window);
// The scrolled list, empty; no row is selected. It asks for room for every
// column whole (each at least as wide as its title) and ten rows, as far as
// the screen allows, and grows with the window.
GtkWidget* getDaliList(dev_record* record);
// "Randomize", "Search", "Read DALI", "Short addr." and "Parameters".
GtkWidget* getButtonsDaliPanel(GtkWidget* window);
// The refresh: one row per entry of the converter shown (at most the 64 a
// record holds), setting only the cells whose text changed. Always TRUE.
gboolean updateDaliList(gpointer data);
// The "select_row" handler: the row becomes selectedDali.
void selection_made_daliList(GtkWidget* list, gint row, gint column, GdkEventButton* event, gpointer data);

// The button actions: randomize or search the converter's DALI bus (telling
// the user when the converter does not answer), then read its list again;
// "Read DALI" only reads it. Each empties the list first.
void daliButtonRandomizeAction();
void daliButtonSearchAction();
void daliButtonReadAction();
GtkWidget* getButtonDaliRandomize();
GtkWidget* getButtonDaliSearch();
GtkWidget* getButtonDaliRead();

// The ten cell texts of entry k of record, each of at most 15 characters.
void dali_rowTexts(const dev_record* record, int k, char (&cells)[DALI_LIST_COLUMNS][16]);
