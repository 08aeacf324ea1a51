// The patch setup dialog of a DMX-to-DALI converter: the DMX address patched
// to each of its 64 DALI short addresses, shown as a grid of validated
// entries (1..512). OK writes the whole patch to the converter; its setup is
// read before the dialog and again after it, so that the registry holds what
// the converter really has. The "Patch setup" button opens it for the
// selected device (selected_dev). GUI thread only.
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
// dialog on its record, writes the patch after OK, reads the setup again.
// Does nothing while no device is selected or a background job holds the
// line; tells the user when the device has no record to show.
void buttonPatchSetupAction();

// Runs the dialog "Setup patch %08X" for record. After OK stores each entry
// that reads as a number into values[i], and 0 (not patched) for an empty
// one, so that emptying an entry clears a stale element; any other text
// leaves values[i] as it was. Returns 64; otherwise 0, and values is not
// touched.
int dialogPatchAddr(const dev_record* record, int16_t* values);
// The grid: a header row, then 16 rows of four "short address: entry" pairs,
// short addresses 0..15 in the first column, 16..31 in the second, and so on.
GtkWidget* getPatchAddr(const int16_t* patch);
// The 64 entries of the grid showing values, not yet placed. A value outside
// 1..512 is not shown: its entry starts empty.
void initEntryPatchAddr(const int16_t* values);
// Reads the 64 entries back into values, each that reads as a number ("%d"),
// 0 for each empty one; any other text leaves its element as it was.
// Returns 64.
int getValuePatchAddr(int16_t* values);
