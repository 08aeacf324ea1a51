/*
 * Runs the short-address dialog for the selected row and checks that the lamp took the new
 * address. The dialog offers a combo of 0 to 63 and returns the chosen item. The action sends it
 * with app_dali_setShort and reads the whole list again with app_dali_read. It then finds the lamp
 * by its long address, since its row may have changed, and compares the short address it reads
 * back.
 */
#include "dali/buttonDaliShortSetup.h"

#include <cstdio>

#include "dali/app_dali.h"
#include "dali/dali_selection.h"
#include "dialogs/widget_kit.h"
#include "jobs/gui_state.h"

static GtkWidget* buttonDaliShortSetup;
static GtkWidget* parentShort;
// Exists only while dialogDaliShortAddr runs.
static GtkWidget* sdialog;
static GtkWidget* comboDaliAddr;

static const int SHORT_ADDRESSES = 64;
// Three bytes hold two digits and the NUL; the combo items point into these texts.
static char daliAddr[SHORT_ADDRESSES][3];

GtkWidget* getButtonDaliShortSetup(GtkWidget* parent)
{
    parentShort = parent;
    buttonDaliShortSetup = kit_button("Short addr.", G_CALLBACK(kit_clicked<buttonDaliShortSetupAction>));
    return buttonDaliShortSetup;
}

void buttonDaliShortSetupEnable(int flag) { kit_enable(buttonDaliShortSetup, flag); }

// The entry of the converter's list that holds the lamp with this long
// address (the list may have been read in another order), or -1.
static int entryOfLamp(const dev_record* record, uint32_t longAddr)
{
    // Linear search over the entries that dali_entries allows; the first match wins.
    for (int k = 0; k < dali_entries(record); ++k) {
        if (record->dali[k].longAddr == longAddr) {
            return k;
        }
    }
    return -1;
}

// Tells the user when the lamp of list entry `row` (its long address) does
// not read back the short address `written` (-1: the converter did not
// answer the change).
static void tellReadBack(const dev_record* record, int row, uint32_t longAddr, int written)
{
    char text[MESSAGE_SIZE];
    const unsigned uid = static_cast<unsigned>(record->uid);
    const unsigned lamp = static_cast<unsigned>(longAddr);
    const int now = entryOfLamp(record, longAddr);
    // The cases are checked in order: no answer to the change (written -1), the lamp gone after
    // the re-read, then a different short address. A match returns without a message. Example:
    // written 5 while the entry reads 7 gives the third message, numbered by the lamp's current
    // row.
    if (written < 0) {
        std::snprintf(text, sizeof text, "%08X did not answer: lamp %d (long address %06X) was not given a short "
                      "address.", uid, row + 1, lamp);
    } else if (now < 0) {
        std::snprintf(text, sizeof text, "Lamp %d (long address %06X) is no longer in the list of %08X: its short "
                      "address could not be read back.", row + 1, lamp, uid);
    } else if (record->dali[now].shortAddr != written) {
        std::snprintf(text, sizeof text, "Lamp %d (long address %06X) of %08X reads back short address %d, "
                      "written %d.", now + 1, lamp, uid, record->dali[now].shortAddr, written);
    } else {
        return;
    }
    messageError(text);
}

void buttonDaliShortSetupAction()
{
    int row = 0;
    const dev_record* record = dali_selectedEntry(&row);
    int chosen = 0;
    if (!record || !dialogDaliShortAddr(record, row, &chosen)) {
        return;
    }
    // Taken before the send and the re-read, because afterwards this row may hold another lamp.
    const uint32_t longAddr = record->dali[row].longAddr;
    const bool answered = app_dali_setShort(record->uid, static_cast<uint8_t>(chosen), static_cast<uint8_t>(row)) == 1;
    // Read again even without an answer, so the window and the check see the converter's current
    // list.
    app_dali_read(record->uid);
    tellReadBack(record, row, longAddr, answered ? chosen : -1);
}

int dialogDaliShortAddr(const dev_record* record, int index, int* place)
{
    if (!record || index < 0 || index >= DEV_DALI_ENTRIES) {
        return 0;
    }
    const dali_entry& entry = record->dali[index];
    char title[32];
    std::snprintf(title, sizeof title, "DALI (%2d) - %06X", index + 1, static_cast<unsigned>(entry.longAddr));
    sdialog = gtk_dialog_new_with_buttons(title, GTK_WINDOW(parentShort), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_STOCK_OK,
                                          GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    kit_atLeast(sdialog, 300, 135);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(sdialog))),
                      getSetupDaliAddr(entry.shortAddr));
    const int response = gtk_dialog_run(GTK_DIALOG(sdialog));
    int result = 0;
    // The combo is read before the dialog is destroyed. Without place, the choice is dropped and 0
    // is returned.
    if (place && response == GTK_RESPONSE_OK) {
        *place = getValueDaliAddr();
        result = 1;
    }
    gtk_widget_destroy(sdialog);
    sdialog = nullptr;
    return result;
}

GtkWidget* getSetupDaliAddr(int current)
{
    GtkWidget* frame = gtk_frame_new("DALI short address");
    GtkWidget* box = gtk_vbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_box_pack_start(GTK_BOX(box), getEntryDaliAddr(current), FALSE, TRUE, 2);
    gtk_widget_show(box);
    gtk_widget_show(frame);
    return frame;
}

GtkWidget* getEntryDaliAddr(int current)
{
    const char* items[SHORT_ADDRESSES];
    for (int i = 0; i < SHORT_ADDRESSES; ++i) {
        std::snprintf(daliAddr[i], sizeof daliAddr[i], "%d", i);
        items[i] = daliAddr[i];
    }
    // An out-of-range current, such as 255, selects item 0.
    comboDaliAddr = kit_textCombo(items, SHORT_ADDRESSES, current >= 0 && current < SHORT_ADDRESSES ? current : 0);
    return comboDaliAddr;
}

int getValueDaliAddr()
{
    const int active = gtk_combo_box_get_active(GTK_COMBO_BOX(comboDaliAddr));
    // No selection (-1) reads as address 0.
    return active < 0 ? 0 : active;
}
