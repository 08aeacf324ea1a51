#include "service/service_setupDialog.h"

#include <cstdio>
#include <string>

#include "devices/devices.h"
#include "dialogs/dialog.h"
#include "dialogs/widget_kit.h"
#include "jobs/gui_state.h"
#include "protocol/cable_fault.h"
#include "service/service_cli.h"
#include "service/service_commands.h"
#include "service/service_setup.h"

namespace {

struct Item {
    const char* caption;
    int32_t setup_values::*value;
    int32_t min, max;
    int maxLength;
};

const Item items[SETUP_DIALOG_ENTRIES] = {
    {"DMX address:", &setup_values::addr, 1, 512, 3},
    {"Loss of DMX:", &setup_values::lossMode, 0, 255, 3},
    {"Display 1:", &setup_values::display0, 0, 255, 3},
    {"Display 2:", &setup_values::display1, 0, 255, 3},
    {"Limit 1:", &setup_values::limit0, 0, 255, 3},
    {"Limit 2:", &setup_values::limit1, 0, 255, 3},
    {"Patch enable:", &setup_values::patchEn, 0, 1, 1},
};

GtkWidget* entries[SETUP_DIALOG_ENTRIES];
EntryData entryData[SETUP_DIALOG_ENTRIES];

void report(uint32_t uid, int status, const std::string& error)
{
    if (status == SERVICE_OK) {
        const std::string text = "Setup of " + service_hex(uid) + " written and read back.";
        messageInfo(text.c_str());
    } else if (!cableFault_tell("the setup was not written.")) {
        messageError(error.c_str());
    }
}

}  // namespace

GtkWidget* setupDialog_panel(const setup_values& values)
{
    GtkWidget* box = gtk_vbox_new(TRUE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    for (int i = 0; i < SETUP_DIALOG_ENTRIES; ++i) {
        const Item& item = items[i];
        entryData[i] = EntryData{};
        entryData[i].min = item.min;
        entryData[i].max = item.max;
        GtkWidget* row = gtk_hbox_new(TRUE, 2);
        GtkWidget* caption = kit_label(item.caption);
        gtk_misc_set_alignment(GTK_MISC(caption), 0, 0.5);
        entries[i] = event_newEntry(&entryData[i], std::to_string(values.*item.value).c_str(), item.maxLength);
        gtk_box_pack_start(GTK_BOX(row), caption, TRUE, TRUE, 2);
        gtk_box_pack_start(GTK_BOX(row), entries[i], TRUE, TRUE, 2);
        gtk_widget_show(row);
        gtk_box_pack_start(GTK_BOX(box), row, FALSE, TRUE, 0);
    }
    gtk_widget_show(box);
    return box;
}

setup_values setupDialog_values(const setup_values& current)
{
    setup_values v = current;
    for (int i = 0; i < SETUP_DIALOG_ENTRIES; ++i) {
        const std::optional<int> n =
            service_readNumber(gtk_entry_get_text(GTK_ENTRY(entries[i])), items[i].min, items[i].max);
        if (n) {
            v.*items[i].value = *n;
        }
    }
    return v;
}

int setupDialog_run(uint32_t uid, GtkWidget* parent)
{
    dev_record record{};
    if (app_setup_read(uid) != 1 || !dev_copyRecord(uid, &record)) {
        if (!cableFault_tell("the setup was not read.")) {
            messageError((service_hex(uid) + " did not answer.").c_str());
        }
        return 0;
    }
    const setup_values current = service_setupOf(record);
    // Written: what the device reports, and what the user changed; an item
    // the device does not report shows what the registry holds (0 for a
    // device never heard with it) and is left alone unless changed.
    const uint16_t known = record.reported & DEV_ITEMS_WRITABLE;
    const std::string title = "Setup device " + service_hex(uid);
    GtkWidget* dialog = gtk_dialog_new_with_buttons(title.c_str(), GTK_WINDOW(parent), GTK_DIALOG_DESTROY_WITH_PARENT,
                                                    GTK_STOCK_OK, GTK_RESPONSE_OK, GTK_STOCK_CANCEL,
                                                    GTK_RESPONSE_CANCEL, nullptr);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), setupDialog_panel(current));
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    const setup_values wanted = setupDialog_values(current);
    gtk_widget_destroy(dialog);
    if (response != GTK_RESPONSE_OK) {
        return 0;
    }
    const uint16_t changed = service_setupChanged(current, wanted);
    const uint16_t unreported = changed & ~known;
    if (unreported != 0 && messageQuestion(parent, (service_hex(uid) + " does not report " +
                                                    service_itemNames(unreported) +
                                                    ": the dialog showed no value of the device for it. Write " +
                                                    service_itemValues(unreported, wanted) +
                                                    " all the same? It cannot be read back.")
                                                       .c_str()) != GTK_RESPONSE_YES) {
        return 1;
    }
    const uint16_t items = known | changed;
    if (items == 0) {
        messageInfo((service_hex(uid) + " reports no setup item that can be written, and none was changed.").c_str());
        return 1;
    }
    std::string error;
    report(uid, service_writeSetup(uid, wanted, items, error), error);
    return 1;
}
