/*
 * Resolves the selected DALI row against the selected device's record, keeping that record only
 * when the row exists in it.
 */
#include "dali/dali_selection.h"

#include "dali/app_dali.h"
#include "jobs/gui_state.h"

dev_record* dali_selectedEntry(int* row)
{
    *row = selectedDali;
    if (*row < 0) {
        return nullptr;
    }
    dev_record* record = getDevUID(static_cast<uint32_t>(selected_dev.load()));
    return *row < dali_entries(record) ? record : nullptr;
}
