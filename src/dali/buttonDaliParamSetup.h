// The DALI parameter dialog: edits the five writable DALI parameters of one
// entry of a converter's DALI list and writes them to that DALI device
// ("Send"), to every DALI device of the converter ("Send to all") or to every
// DALI device of every converter in the device table ("Send to network"),
// reading them back to verify where more than one device was written. Opened
// by the "Parameters" button of the DALI window for the selected row. GUI
// thread only.
#pragma once

#include <gtk/gtk.h>

#include "devices/devices.h"

// The dialog's own responses besides cancel.
constexpr int DALI_PARAM_SEND = -20;
constexpr int DALI_PARAM_SEND_ALL = -21;
constexpr int DALI_PARAM_SEND_NETWORK = -22;

// The head of the error message of a network send.
inline constexpr const char* DALI_NETWORK_ERROR_HEAD = "DALI setup error on device(s):\n";

// The "Parameters" button; parent becomes the parent of the dialog.
GtkWidget* getButtonDaliParamSetup(GtkWidget* parent);
// Makes the button sensitive (flag's low byte not 0) or not.
void buttonDaliParamSetupEnable(int flag);
// For the selected row (selectedDali) of the selected device (selected_dev):
// runs the dialog and then, unless a network send was confirmed, reads the
// converter's list again. Nothing without a selected row within the list.
void buttonDaliParamSetupAction();
// Runs the dialog for entry `index` of record (at least 550 x 335 pixels) and
// sends as the user chose: 0 after a confirmed network send, else 1. "Send"
// and "Send to all" read the written lamps back (where the converter's
// firmware reports parameters) and tell the user which lamps read back
// otherwise, or that the converter did not answer.
int dialogDaliParam(dev_record* record, int index);

// The panel of captions, the physical minimum, the four level entries and the
// fade time and rate combos, showing block.
GtkWidget* getDaliParamPanel(const dali_param* block);
// The level entries (0 to 254 or empty) and the combos alone.
GtkWidget* getEntryLevelMax(int value);
GtkWidget* getEntryLevelMin(int value);
GtkWidget* getEntryLevelOn(int value);
GtkWidget* getEntryLevelFail(int value);
GtkWidget* getEntryTime(int code);  // items "0" to "15", item code selected
GtkWidget* getEntryRate(int code);  // items "1" to "15", item code - 1 selected
// The selected fade time index x 16; the selected fade rate index + 1 (0
// when none is selected).
int getValueTime();
int getValueRate();

// 0 when bytes 1 to 5 of the blocks agree, else -1; prints a line for each
// difference, the value of a first.
int checkDaliParam(const dali_param* a, const dali_param* b);
// Clears the record's DALI list, reads it again from the converter and
// compares every entry's parameters with written, printing the differences:
// the number of entries that differ.
int read_check_dali_param(dev_record* record, const dali_param* written);
// Writes block to every DALI device of the converter at this index of the
// device table and verifies it: the number of entries that differ.
int send_to_dev_action(int devIndex, const dali_param* block);
// Writes block to every DALI device of every converter in the device table,
// in table order up to the first free record, verifying each converter; the
// converters where an entry differs are reported in one error message. A
// cable fault stops it and is told instead. Returns the number of those
// converters.
int send_to_network_action(const dali_param* block);
