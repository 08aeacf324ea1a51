// The patch setup dialog of a DMX-to-DALI converter: the DMX address patched
// to each of its 64 DALI short addresses, shown as a grid of entries (1..512,
// empty: not patched); an entry holding anything else turns red, and OK
// refuses it by name. OK writes the whole patch to the converter; its setup
// is read before the dialog and again after it, so that the registry holds
// what the converter really has, and the user is told when the converter did
// not answer or reads back another patch. The "Patch setup" button opens it
// for the selected device (selected_dev). GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "devices/devices.h"

// The "Patch setup" button, built on the first call (and again once the
// button has been destroyed with its window); the dialog is made transient
// for parent, the window that places the button.
GtkWidget* getButtonPatchSetup(GtkWidget* parent);
// The button is sensitive when the low byte of flag is not 0.
void buttonPatchSetupEnable(int flag);

// The button's action, for the selected device: reads its setup, runs the
// dialog on its record, writes the patch after OK, reads the setup again and
// tells the user what did not read back as written.
// Does nothing while no device is selected or a background job holds the
// line; tells the user when the device has no record to show.
void buttonPatchSetupAction();

// Runs the dialog "Setup patch %08X" for record, at least 700 x 650 pixels.
// OK with an entry that holds no DMX address names it in an error box and
// leaves the dialog open. After OK stores the entries into values (an empty
// entry as 0) and returns 64; otherwise 0, and values is not touched.
int dialogPatchAddr(const dev_record* record, int16_t* values);
// The grid: a header row, then 16 rows of four "short address: entry" pairs,
// short addresses 0..15 in the first column, 16..31 in the second, and so on.
GtkWidget* getPatchAddr(const int16_t* patch);
// The 64 entries of the grid showing values, not yet placed: 0 as an empty
// entry, a value outside 1..512 as it is, in red.
void initEntryPatchAddr(const int16_t* values);
// Reads the 64 entries back into values: an empty one as 0, one that reads
// as a number ("%d") as that number; the others leave their element as it
// was. Returns 64.
int getValuePatchAddr(int16_t* values);
