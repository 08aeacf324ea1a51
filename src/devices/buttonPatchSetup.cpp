#include "devices/buttonPatchSetup.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/app_setup.h"
#include "dialogs/dialog.h"
#include "dialogs/event_text.h"
#include "dialogs/widget_kit.h"
#include "jobs/gui_state.h"
#include "jobs/report_list.h"

static const int PATCH_ENTRIES = DEV_PATCH_SIZE;
static const int ROWS = 16;
static const int COLUMNS = PATCH_ENTRIES / ROWS;
static const int ENTRY_LENGTH = 3;
static const int PACK_PADDING = 2;

static GtkWidget* parentPatch;
static GtkWidget* buttonPatchSetup;
static GtkWidget* pdialog;
static GtkWidget* patchAddr[PATCH_ENTRIES];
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

// Tells the user when the converter did not take the patch as written.
static void tellReadBack(uint32_t uid, bool written, bool readBack, const int16_t* values)
{
    char text[MESSAGE_SIZE];
    const unsigned id = static_cast<unsigned>(uid);
    dev_record after;
    if (!written || !readBack || !dev_copyRecord(uid, &after)) {
        std::snprintf(text, sizeof text, written ? "%08X did not answer when its patch was read back."
                                                 : "%08X did not answer the patch write.", id);
        messageError(text);
        return;
    }
    std::vector<std::string> differences;
    for (int i = 0; i < PATCH_ENTRIES; ++i) {
        if (after.dmxPatch[i] != values[i]) {
            char line[64];
            std::snprintf(line, sizeof line, " short %02d: DMX %d, written %d\n", i, after.dmxPatch[i], values[i]);
            differences.emplace_back(line);
        }
    }
    if (!differences.empty()) {
        char head[64];
        std::snprintf(head, sizeof head, "The patch of %08X reads back otherwise:\n", id);
        report_lines(text, sizeof text, head, differences);
        messageError(text);
    }
}

void buttonPatchSetupAction()
{
    const int selected = selected_dev.load();
    if (selected == -1 || lockComponents.load() != 0) {
        return;
    }
    const uint32_t uid = static_cast<uint32_t>(selected);
    app_setup_read(uid);
    dev_record record;
    if (!dev_copyRecord(uid, &record)) {
        tellNoRecord(uid);
        return;
    }
    int16_t values[PATCH_ENTRIES];
    std::memcpy(values, record.dmxPatch, sizeof values);
    const bool confirmed = dialogPatchAddr(&record, values) > 0;
    const bool written = confirmed && app_setup_dali_send_patch(uid, values) == 1;
    const bool readBack = app_setup_read(uid) == 1;
    if (confirmed) {
        tellReadBack(uid, written, readBack, values);
    }
}

// The text that names every entry holding no DMX address, with what it
// holds; false when every entry holds one or is empty.
static bool refusedEntries(char* text, size_t size)
{
    std::vector<std::string> refused;
    for (int i = 0; i < PATCH_ENTRIES; ++i) {
        if (event_entryRefused(patchAddr[i])) {
            char line[32];
            std::snprintf(line, sizeof line, " short %02d: %s\n", i, gtk_entry_get_text(GTK_ENTRY(patchAddr[i])));
            refused.emplace_back(line);
        }
    }
    report_lines(text, size,
                 "Not a DMX address (1 to 512): correct these entries or empty them "
                 "(an empty entry leaves its short address unpatched).\n",
                 refused);
    return !refused.empty();
}

int dialogPatchAddr(const dev_record* record, int16_t* values)
{
    char title[32];
    std::snprintf(title, sizeof title, "Setup patch %08X", static_cast<unsigned>(record->uid));
    pdialog = gtk_dialog_new_with_buttons(title, parentPatch ? GTK_WINDOW(parentPatch) : nullptr,
                                          GTK_DIALOG_DESTROY_WITH_PARENT, "gtk-ok", GTK_RESPONSE_OK, "gtk-cancel",
                                          GTK_RESPONSE_CANCEL, nullptr);
    kit_atLeast(pdialog, 700, 650);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(pdialog));
    gtk_box_pack_start(GTK_BOX(content), getPatchAddr(record->dmxPatch), TRUE, TRUE, 0);
    // Kept alive until destroyed here, even when its parent takes it along.
    GtkWidget* dialog = GTK_WIDGET(g_object_ref(pdialog));
    int result = 0;
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        char refused[MESSAGE_SIZE];
        if (refusedEntries(refused, sizeof refused)) {
            messageErrorOver(dialog, refused);
            continue;
        }
        if (values) {
            getValuePatchAddr(values);
        }
        result = PATCH_ENTRIES;
        break;
    }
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
        const int shortAddr = r + ROWS * c;
        char text[8];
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
        record.min = 1;
        record.max = 512;
        record.listMode = 0;
        // 0 is no DMX address: the short address is not patched.
        char text[8] = "";
        if (values[i] != 0) {
            std::snprintf(text, sizeof text, "%d", values[i]);
        }
        patchAddr[i] = event_newMarkedEntry(&record, text, ENTRY_LENGTH);
        gtk_entry_set_width_chars(GTK_ENTRY(patchAddr[i]), ENTRY_LENGTH + 1);
    }
}

int getValuePatchAddr(int16_t* values)
{
    for (int i = 0; i < PATCH_ENTRIES; ++i) {
        const char* text = gtk_entry_get_text(GTK_ENTRY(patchAddr[i]));
        int number = 0;
        if (*text == '\0') {
            values[i] = 0;
        } else if (std::sscanf(text, "%d", &number) == 1) {
            values[i] = static_cast<int16_t>(number);
        }
    }
    return PATCH_ENTRIES;
}
