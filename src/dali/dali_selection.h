// The DALI entry the user has selected: the selected row of the DALI window's
// list (selectedDali) in the list of the selected device (selected_dev).
#pragma once

#include "devices/devices.h"

// The selected device's record when a row is selected and lies within the
// record's list, with the row in *row; else nullptr.
dev_record* dali_selectedEntry(int* row);
