// The "Setup device" dialog of the device window: the setup items of one
// device: DMX address, display and limit in entries (a value out of range
// turns its entry red, and OK refuses it by name), the loss of DMX by name
// in a combo box, the patch enable as a check box. OK writes them, reads the
// setup back and tells the user when the device did not answer or reads back
// otherwise. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "devices/app_setup.h"

// The dialog's entries, in this order: addr, display 0 and 1, limit 0 and 1
// (the loss of DMX stands between addr and display, in a combo box; the patch
// enable last, a check box).
constexpr int SETUP_DIALOG_ENTRIES = 5;

// Reads the device's setup and runs the dialog over parent: 1 when it was
// written (whatever the read-back said), 0 when cancelled or the device did
// not answer the first read (the user is told).
int setupDialog_run(uint32_t uid, GtkWidget* parent);
// The values the dialog holds, each empty entry (and a patch enable the user
// left at a value other than 0 and 1) taking its value from current.
setup_values setupDialog_values(const setup_values& current);
// The text that names every entry out of its range, with its value and range;
// empty when there is none.
std::string setupDialog_refused();
// The panel of captions and entries showing values.
GtkWidget* setupDialog_panel(const setup_values& values);
