// The "Setup device" dialog of the device window: the setup items of one
// device (DMX address, loss of DMX, display, limit, patch enable) in
// validated entries; OK writes them, reads the setup back and tells the user
// when the device did not answer or reads back otherwise. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "devices/app_setup.h"

// The dialog's entries, in this order: addr, loss, display 0 and 1, limit 0
// and 1, patch enable.
constexpr int SETUP_DIALOG_ENTRIES = 7;

// Reads the device's setup and runs the dialog over parent: 1 when it was
// written (whatever the read-back said), 0 when cancelled or the device did
// not answer the first read (the user is told).
int setupDialog_run(uint32_t uid, GtkWidget* parent);
// The values the entries hold, each empty entry taking its value from
// current.
setup_values setupDialog_values(const setup_values& current);
// The panel of captions and entries showing values.
GtkWidget* setupDialog_panel(const setup_values& values);
