/*
 * Builds and runs the GTK "Setup device" dialog for one device. The file-level widgets, entryData
 * and lossModes are filled by setupDialog_panel and read back by setupDialog_refused and
 * setupDialog_values, so those two work only between building the panel and destroying its dialog,
 * and a second panel would replace them. setupDialog_run reads the device, shows the panel and
 * repeats on OK until no entry is refused. It then takes the values, asks before writing changed
 * items the device does not report, and writes through service_writeSetup, telling the user the
 * outcome.
 */
#include "service/service_setupDialog.h"

#include <cstdio>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "dialogs/dialog.h"
#include "dialogs/widget_kit.h"
#include "jobs/gui_state.h"
#include "protocol/cable_fault.h"
#include "service/service_cli.h"
#include "service/service_commands.h"
#include "service/service_output.h"
#include "service/service_setup.h"

namespace {

// One entry: its caption, the setup_values member it edits, the range it accepts and the most
// characters it takes.
struct Item {
    const char* caption;
    int32_t setup_values::*value;
    int32_t min, max;
    int maxLength;
};

// Index 0 is the address, which the panel places before the loss combo; indexes 1 to 4 follow it.
const Item items[SETUP_DIALOG_ENTRIES] = {
    {"DMX address:", &setup_values::addr, 1, 512, 3},
    {"Display 1:", &setup_values::display0, 0, 255, 3},
    {"Display 2:", &setup_values::display1, 0, 255, 3},
    {"Limit 1:", &setup_values::limit0, 0, 255, 3},
    {"Limit 2:", &setup_values::limit1, 0, 255, 3},
};

// The loss-of-DMX modes offered by name.
constexpr int NAMED_LOSS_MODES = 3;

GtkWidget* entries[SETUP_DIALOG_ENTRIES];
EntryData entryData[SETUP_DIALOG_ENTRIES];
GtkWidget* lossCombo;
GtkWidget* patchCheck;
// The loss-of-DMX mode of each item of lossCombo.
std::vector<int> lossModes;

void report(uint32_t uid, int status, const std::string& error)
{
    if (status == SERVICE_OK) {
        const std::string text = "Setup of " + service_hex(uid) + " written and read back.";
        messageInfo(text.c_str());
    } else if (!cableFault_tell("the setup was not written.")) {
        messageError(error.c_str());
    }
}

// The mode as the command line shows it, "0 (HOLD)"; a mode without a name
// as its number.
std::string lossText(int mode)
{
    // The name table is looked up with the mode's two low bits, and an empty name there makes the
    // plain number show instead.
    return lossOfDmx[mode & 3][0] != '\0' ? output_loss(mode) : std::to_string(mode);
}

// The modes with a name, and the device's own mode when it has none.
GtkWidget* newLossCombo(int current)
{
    lossModes.clear();
    for (int mode = 0; mode < NAMED_LOSS_MODES; ++mode) {
        lossModes.push_back(mode);
    }
    // For example, current 5 gives modes {0,1,2,5} with position 3 active, while current 1 gives
    // {0,1,2} with position 1 active.
    if (current >= NAMED_LOSS_MODES) {
        lossModes.push_back(current);
    }
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    for (int mode : lossModes) {
        texts.push_back(lossText(mode));
    }
    // The texts are all built before any pointer is taken, so growing the vector cannot move
    // strings whose c_str is already held.
    for (const std::string& t : texts) {
        pointers.push_back(t.c_str());
    }
    const int active = current < NAMED_LOSS_MODES ? current : NAMED_LOSS_MODES;
    return kit_textCombo(pointers.data(), static_cast<int>(pointers.size()), active);
}

// A check box for the patch enable; a value other than 0 and 1 shows as
// neither until the user sets it.
GtkWidget* newPatchCheck(int current)
{
    GtkWidget* check = gtk_check_button_new();
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), current != 0);
    // For example, patchEn 2 shows checked and inconsistent.
    gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(check), current != 0 && current != 1);
    // The first toggle clears the inconsistent state, after which setupDialog_values takes the
    // box's value.
    g_signal_connect(check, "toggled",
                     G_CALLBACK(+[](GtkToggleButton* b, gpointer) { gtk_toggle_button_set_inconsistent(b, FALSE); }),
                     nullptr);
    gtk_widget_show(check);
    return check;
}

void addRow(GtkWidget* box, const char* text, GtkWidget* widget)
{
    // The homogeneous row gives the caption and the widget equal widths.
    GtkWidget* row = gtk_hbox_new(TRUE, 2);
    GtkWidget* caption = kit_label(text);
    gtk_misc_set_alignment(GTK_MISC(caption), 0, 0.5);
    gtk_box_pack_start(GTK_BOX(row), caption, TRUE, TRUE, 2);
    gtk_box_pack_start(GTK_BOX(row), widget, TRUE, TRUE, 2);
    gtk_widget_show(row);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, TRUE, 0);
}

GtkWidget* newEntry(int i, const setup_values& values)
{
    const Item& item = items[i];
    // Reset for each panel, because entryData is shared by every run of the dialog.
    entryData[i] = EntryData{};
    entryData[i].min = item.min;
    entryData[i].max = item.max;
    // The entry starts with the device's current value and is marked against the range set just
    // above.
    entries[i] = event_newMarkedEntry(&entryData[i], std::to_string(values.*item.value).c_str(), item.maxLength);
    return entries[i];
}

}  // namespace

GtkWidget* setupDialog_panel(const setup_values& values)
{
    GtkWidget* box = gtk_vbox_new(TRUE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    addRow(box, items[0].caption, newEntry(0, values));
    lossCombo = newLossCombo(values.lossMode);
    addRow(box, "Loss of DMX:", lossCombo);
    for (int i = 1; i < SETUP_DIALOG_ENTRIES; ++i) {
        addRow(box, items[i].caption, newEntry(i, values));
    }
    patchCheck = newPatchCheck(values.patchEn);
    addRow(box, "Patch enable:", patchCheck);
    gtk_widget_show(box);
    return box;
}

std::string setupDialog_refused()
{
    std::string lines;
    for (int i = 0; i < SETUP_DIALOG_ENTRIES; ++i) {
        if (event_entryRefused(entries[i])) {
            // For example, " DMX address: 600 (1 to 512)".
            lines += std::string(" ") + items[i].caption + " " + gtk_entry_get_text(GTK_ENTRY(entries[i])) + " (" +
                     std::to_string(items[i].min) + " to " + std::to_string(items[i].max) + ")\n";
        }
    }
    return lines.empty() ? ""
                         : "Out of range: correct these items or empty them (an empty item keeps the device's "
                           "value).\n" +
                               lines;
}

setup_values setupDialog_values(const setup_values& current)
{
    setup_values v = current;
    for (int i = 0; i < SETUP_DIALOG_ENTRIES; ++i) {
        const std::optional<int> n =
            service_readNumber(gtk_entry_get_text(GTK_ENTRY(entries[i])), items[i].min, items[i].max);
        // An entry that service_readNumber does not accept, such as an empty one, keeps the
        // current value.
        if (n) {
            v.*items[i].value = *n;
        }
    }
    const int loss = gtk_combo_box_get_active(GTK_COMBO_BOX(lossCombo));
    // Position -1, when nothing is active, keeps the current mode.
    if (loss >= 0 && loss < static_cast<int>(lossModes.size())) {
        v.lossMode = lossModes[static_cast<size_t>(loss)];
    }
    GtkToggleButton* patch = GTK_TOGGLE_BUTTON(patchCheck);
    if (!gtk_toggle_button_get_inconsistent(patch)) {
        v.patchEn = gtk_toggle_button_get_active(patch) ? 1 : 0;
    }
    return v;
}

int setupDialog_run(uint32_t uid, GtkWidget* parent)
{
    dev_record record{};
    // The setup is read afresh so the dialog shows what the device holds now, and a silent device
    // gets no dialog.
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
    int response = GTK_RESPONSE_NONE;
    // OK with refused entries names them over the dialog and runs it again; any other response
    // ends the loop.
    while ((response = gtk_dialog_run(GTK_DIALOG(dialog))) == GTK_RESPONSE_OK) {
        const std::string refused = setupDialog_refused();
        if (refused.empty()) {
            break;
        }
        messageErrorOver(dialog, refused.c_str());
    }
    // The values must be taken before the dialog is destroyed, since the widgets go with it; on
    // cancel they are taken but not used.
    const setup_values wanted = setupDialog_values(current);
    gtk_widget_destroy(dialog);
    if (response != GTK_RESPONSE_OK) {
        return 0;
    }
    const uint16_t changed = service_setupChanged(current, wanted);
    // Changed items the device does not report have no device value to compare with, so the user
    // must confirm them; declining ends here without a write.
    const uint16_t unreported = changed & ~known;
    if (unreported != 0 && messageQuestion(parent, (service_hex(uid) + " does not report " +
                                                    service_itemNames(unreported) +
                                                    ": the dialog showed no value of the device for it. Write " +
                                                    service_itemValues(unreported, wanted) +
                                                    " all the same? It cannot be read back.")
                                                       .c_str()) != GTK_RESPONSE_YES) {
        return 1;
    }
    // For example, a device reporting addr and loss with a changed limit gets all three written.
    const uint16_t items = known | changed;
    if (items == 0) {
        // Reached only when the device reports no writable item and the user changed nothing.
        messageInfo((service_hex(uid) + " reports no setup item that can be written, and none was changed.").c_str());
        return 1;
    }
    std::string error;
    report(uid, service_writeSetup(uid, wanted, items, error), error);
    return 1;
}
