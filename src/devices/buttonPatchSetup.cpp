/*
 * Builds the patch dialog of a DMX-to-DALI converter and carries its result to the device.
 * buttonPatchSetupAction reads the setup, copies the device's record and hands it to
 * dialogPatchAddr. dialogPatchAddr builds the grid through getPatchAddr and initEntryPatchAddr
 * and, after OK, reads it back with getValuePatchAddr. The 64 entry widgets live in patchAddr
 * between those calls, so the grid must be built before it is read, and both steps belong to the
 * dialog that is running.
 */
#include "devices/buttonPatchSetup.h"

#include <cstdio>
#include <cstring>

#include "devices/app_setup.h"
#include "dialogs/event_text.h"
#include "dialogs/widget_kit.h"
#include "jobs/gui_state.h"

static const int PATCH_ENTRIES = DEV_PATCH_SIZE;
static const int ROWS = 16;
// Four columns: 64 entries spread over 16 rows.
static const int COLUMNS = PATCH_ENTRIES / ROWS;
static const int ENTRY_LENGTH = 3;
static const int PACK_PADDING = 2;

// The window given to getButtonPatchSetup; the dialog is made transient for it when it is not
// null.
static GtkWidget* parentPatch;
static GtkWidget* buttonPatchSetup;
// The running dialog, set back to nullptr once it is destroyed.
static GtkWidget* pdialog;
static GtkWidget* patchAddr[PATCH_ENTRIES];
// Validation state of each entry, reset by initEntryPatchAddr for every new grid.
static EntryData entry_data_patch[PATCH_ENTRIES];

GtkWidget* getButtonPatchSetup(GtkWidget* parent)
{
    parentPatch = parent;
    return kit_keptButton(&buttonPatchSetup, "Patch setup", G_CALLBACK(kit_clicked<buttonPatchSetupAction>));
}

void buttonPatchSetupEnable(int flag) { kit_enable(buttonPatchSetup, flag); }

static void tellNoRecord(uint32_t uid)
{
    char text[96];
    std::snprintf(text, sizeof text, "Device %08X is not in the device list and did not answer: no patch to show.",
                  static_cast<unsigned>(uid));
    messageError(text);
}

void buttonPatchSetupAction()
{
    // The selection holds the device's UID bits in an int and is cast back to uint32_t below; -1
    // means nothing is selected.
    const int selected = selected_dev.load();
    if (selected == -1 || lockComponents.load() != 0) {
        return;
    }
    const uint32_t uid = static_cast<uint32_t>(selected);
    // Its result is not checked. The record copy below decides, so a device that did not answer
    // but has a record still shows its last known patch.
    app_setup_read(uid);
    dev_record record;
    if (!dev_copyRecord(uid, &record)) {
        tellNoRecord(uid);
        return;
    }
    // An entry that does not read as a number keeps the device's value.
    int16_t values[PATCH_ENTRIES];
    std::memcpy(values, record.dmxPatch, sizeof values);
    // Only OK (result 64) writes. Cancel writes nothing, but the setup is still read again below.
    if (dialogPatchAddr(&record, values) > 0) {
        app_setup_dali_send_patch(uid, values);
    }
    // Refreshes the registry after the write, and after Cancel as well.
    app_setup_read(uid);
}

int dialogPatchAddr(const dev_record* record, int16_t* values)
{
    char title[32];
    std::snprintf(title, sizeof title, "Setup patch %08X", static_cast<unsigned>(record->uid));
    // DESTROY_WITH_PARENT closes the dialog together with the button's window when one was given.
    pdialog = gtk_dialog_new_with_buttons(title, parentPatch ? GTK_WINDOW(parentPatch) : nullptr,
                                          GTK_DIALOG_DESTROY_WITH_PARENT, "gtk-ok", GTK_RESPONSE_OK, "gtk-cancel",
                                          GTK_RESPONSE_CANCEL, nullptr);
    gtk_widget_set_size_request(pdialog, 700, 650);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(pdialog));
    gtk_box_pack_start(GTK_BOX(content), getPatchAddr(record->dmxPatch), TRUE, TRUE, 0);
    // Kept alive until destroyed here, even when its parent takes it along.
    GtkWidget* dialog = GTK_WIDGET(g_object_ref(pdialog));
    int result = 0;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        if (values) {
            getValuePatchAddr(values);
        }
        // OK returns 64 even when values is null and no entry is read.
        result = PATCH_ENTRIES;
    }
    // Destroys the dialog first, then drops the extra reference taken above, which frees it.
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    pdialog = nullptr;
    return result;
}

static GtkWidget* shownLabel(const char* text)
{
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_show(label);
    return label;
}

static GtkWidget* shownRow()
{
    // A homogeneous row gives every label and entry the same width.
    GtkWidget* row = gtk_hbox_new(TRUE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(row), 5);
    gtk_widget_show(row);
    return row;
}

static void pack(GtkWidget* row, GtkWidget* child)
{
    gtk_box_pack_start(GTK_BOX(row), child, FALSE, TRUE, PACK_PADDING);
}

static GtkWidget* headerRow()
{
    GtkWidget* row = shownRow();
    for (int c = 0; c < COLUMNS; ++c) {
        pack(row, shownLabel("Short:"));
        pack(row, shownLabel("DMX addr."));
    }
    return row;
}

static GtkWidget* entriesRow(int r)
{
    GtkWidget* row = shownRow();
    for (int c = 0; c < COLUMNS; ++c) {
        // Column-major numbering: row 3 of column 2 shows short address 3 + 16 * 2 = 35.
        const int shortAddr = r + ROWS * c;
        char text[8];
        // %02d gives "05:" for 5, and text[8] holds any address 0..63.
        std::snprintf(text, sizeof text, "%02d:", shortAddr);
        pack(row, shownLabel(text));
        pack(row, patchAddr[shortAddr]);
    }
    return row;
}

GtkWidget* getPatchAddr(const int16_t* patch)
{
    GtkWidget* frame = gtk_frame_new("");
    GtkWidget* box = gtk_vbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    gtk_container_add(GTK_CONTAINER(frame), box);
    initEntryPatchAddr(patch);
    gtk_box_pack_start(GTK_BOX(box), headerRow(), FALSE, TRUE, 0);
    for (int r = 0; r < ROWS; ++r) {
        gtk_box_pack_start(GTK_BOX(box), entriesRow(r), FALSE, TRUE, 0);
    }
    gtk_widget_show(box);
    gtk_widget_show(frame);
    return frame;
}

void initEntryPatchAddr(const int16_t* values)
{
    for (int i = 0; i < PATCH_ENTRIES; ++i) {
        EntryData& record = entry_data_patch[i];
        // The range the entry accepts; a device value outside 1..512 starts the entry empty.
        record.min = 1;
        record.max = 512;
        record.listMode = 0;
        // A value the entry cannot show leaves it empty, never with a text
        // accepted in an earlier dialog (perhaps another device's), which OK
        // would write to this device.
        record.lastText[0] = '\0';
        char text[8];
        // text[8] fits any int16_t, e.g. "-32768" and its NUL.
        std::snprintf(text, sizeof text, "%d", values[i]);
        patchAddr[i] = event_newEntry(&record, text, ENTRY_LENGTH);
    }
}

int getValuePatchAddr(int16_t* values)
{
    for (int i = 0; i < PATCH_ENTRIES; ++i) {
        const char* text = gtk_entry_get_text(GTK_ENTRY(patchAddr[i]));
        int number = 0;
        // An empty entry stores 0 rather than keeping the old value, so the user can clear an
        // element.
        if (text[0] == '\0') {
            values[i] = 0;  // an emptied entry clears its element
        } else if (std::sscanf(text, "%d", &number) == 1) {
            values[i] = static_cast<int16_t>(number);
        }
    }
    return PATCH_ENTRIES;
}
