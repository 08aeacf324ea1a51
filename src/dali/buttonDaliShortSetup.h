// The short-address dialog: gives one entry of a converter's DALI list a new
// DALI short address (0 to 63), opened by the "Short addr." button of the
// DALI window for the selected row, and then reads the converter's list again
// so that the window shows the new address. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "devices/devices.h"

// The "Short addr." button; parent becomes the parent of the dialog.
GtkWidget* getButtonDaliShortSetup(GtkWidget* parent);
// Makes the button sensitive (flag's low byte not 0) or not.
void buttonDaliShortSetupEnable(int flag);
// For the selected row (selectedDali) of the selected device (selected_dev):
// runs the dialog and, when confirmed, sends the new short address, reads
// the list again and tells the user when the converter did not answer or the
// lamp (found by its long address) reads back another short address. Nothing
// without a selected row within the device's list.
void buttonDaliShortSetupAction();
// Runs the dialog for entry `index` of record (at least 300 x 135 pixels): 1
// when confirmed with OK and
// place is given (the chosen address is then stored there), else 0.
int dialogDaliShortAddr(const dev_record* record, int index, int* place);
// A frame "DALI short address" with the combo box, showing current (item "0"
// when current is 64 or more).
GtkWidget* getSetupDaliAddr(int current);
// The combo box of "0" to "63" alone.
GtkWidget* getEntryDaliAddr(int current);
// The selected item of the combo box.
int getValueDaliAddr();
