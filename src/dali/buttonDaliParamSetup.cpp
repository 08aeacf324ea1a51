/*
 * Builds and runs the DALI parameter dialog and sends what the user edited. The panel's widgets
 * are stored in file-level pointers when they are created, so takeEdits can copy their values into
 * the static param block after gtk_dialog_run returns and before the dialog is destroyed; every
 * send then uses that block. Sends to one lamp and to one converter write through
 * app_dali_setParam, then read the list back and compare the five writable fields with
 * countDifferences, naming the lamps that differ. The network send repeats the per-converter write
 * and check for each used record of the device table and gathers the converters that failed into
 * one message.
 */
#include "dali/buttonDaliParamSetup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dali/app_dali.h"
#include "dali/dali_selection.h"
#include "dialogs/dialog.h"
#include "dialogs/widget_kit.h"
#include "jobs/gui_state.h"
#include "jobs/report_list.h"
#include "protocol/cable_fault.h"

static GtkWidget* buttonDaliParamSetup;
static GtkWidget* parentWin;
// Exists only while the dialog runs: closeParamDialog destroys it and sets it to null, and until
// then messageQuestion uses it as its parent.
static GtkWidget* paramdialog;
// The entry and combo pointers are set each time the panel is built and are read by takeEdits,
// getValueTime and getValueRate, so those may run only while the panel exists.
static GtkWidget* entryLevelMax;
static GtkWidget* entryLevelMin;
static GtkWidget* entryLevelOn;
static GtkWidget* entryLevelFail;
static GtkWidget* comboLevelTime;
static GtkWidget* comboLevelRate;

// Each code text is at most two digits and a NUL, so four bytes are enough; the combo items are
// built from pointers into these arrays.
static const int TIME_CODES = 16;  // fade time items "0" to "15"
static const int RATE_CODES = 15;  // fade rate items "1" to "15"
static char levelTime[TIME_CODES][4];
static char levelRate[RATE_CODES][4];

// The four level entries accept 0 to 254; each keeps its last accepted text
// from one dialog to the next.
enum { LEVEL_MAX, LEVEL_MIN, LEVEL_ON, LEVEL_FAIL, LEVEL_ENTRIES };
static EntryData entry_data[LEVEL_ENTRIES] = {
    {"", 0, 254, 0, 0}, {"", 0, 254, 0, 0}, {"", 0, 254, 0, 0}, {"", 0, 254, 0, 0}};
// Three characters are enough for the largest accepted value, 254.
static const int LEVEL_TEXT_LENGTH = 3;

// The edited block; physMin is never written here.
static dali_param param;

static const char* const NETWORK_QUESTION =
    "This command will send the settings to ALL connected DALI converters to control network.\n\nAre you sure?";

GtkWidget* getButtonDaliParamSetup(GtkWidget* parent)
{
    parentWin = parent;
    buttonDaliParamSetup = kit_button("Parameters", G_CALLBACK(kit_clicked<buttonDaliParamSetupAction>));
    return buttonDaliParamSetup;
}

void buttonDaliParamSetupEnable(int flag) { kit_enable(buttonDaliParamSetup, flag); }

void buttonDaliParamSetupAction()
{
    int row = 0;
    dev_record* record = dali_selectedEntry(&row);
    // dialogDaliParam returns 0 only after a confirmed network send, which has already re-read
    // every converter; any other ending re-reads this converter so the window shows what it now
    // holds.
    if (record && dialogDaliParam(record, row) != 0) {
        read_dali_from_dev(record->uid);
    }
}

static GtkWidget* levelEntry(GtkWidget** global, int which, int value)
{
    char text[12];
    std::snprintf(text, sizeof text, "%d", value);
    *global = event_newEntry(&entry_data[which], text, LEVEL_TEXT_LENGTH);
    return *global;
}

GtkWidget* getEntryLevelMax(int value) { return levelEntry(&entryLevelMax, LEVEL_MAX, value); }
GtkWidget* getEntryLevelMin(int value) { return levelEntry(&entryLevelMin, LEVEL_MIN, value); }
GtkWidget* getEntryLevelOn(int value) { return levelEntry(&entryLevelOn, LEVEL_ON, value); }
GtkWidget* getEntryLevelFail(int value) { return levelEntry(&entryLevelFail, LEVEL_FAIL, value); }

// A combo of the codes first..first + count - 1, item `active` selected.
template <int N>
static GtkWidget* codeCombo(char (&texts)[N][4], int first, int active)
{
    // items points into texts, which the callers pass as static arrays, so the texts outlive this
    // call.
    const char* items[N];
    for (int i = 0; i < N; ++i) {
        std::snprintf(texts[i], sizeof texts[i], "%d", first + i);
        items[i] = texts[i];
    }
    return kit_textCombo(items, N, active);
}

GtkWidget* getEntryTime(int code)
{
    comboLevelTime = codeCombo(levelTime, 0, code);
    return comboLevelTime;
}

GtkWidget* getEntryRate(int code)
{
    // Rate code c is item c - 1: code 7 selects index 6, whose text is "7".
    comboLevelRate = codeCombo(levelRate, 1, code - 1);
    return comboLevelRate;
}

// Fade time fills the high four bits of the fade byte: index 3 gives 48 (0x30). With no selection
// (-1), max turns it into 0.
int getValueTime() { return std::max(0, gtk_combo_box_get_active(GTK_COMBO_BOX(comboLevelTime))) * 16; }

// Fade rate fills the low four bits: index 6 gives 7, so with time index 3 takeEdits stores 0x37.
// No selection gives 0.
int getValueRate() { return gtk_combo_box_get_active(GTK_COMBO_BOX(comboLevelRate)) + 1; }

static GtkWidget* caption(const char* text, int width)
{
    GtkWidget* label = kit_label(text);
    // x 0 aligns the text to the left; y 0.5 centres it vertically.
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    if (width > 0) {
        kit_atLeast(label, width, -1);
    }
    return label;
}

static GtkWidget* shownBox(GtkWidget* box, int border)
{
    gtk_container_set_border_width(GTK_CONTAINER(box), border);
    gtk_widget_show(box);
    return box;
}

static GtkWidget* captionColumn()
{
    static const char* const captions[] = {"Physical min. level:",  "Level max:", "Level min:", "Power on level:",
                                           "System failure level:", "Fade time:", "Fade rate:"};
    GtkWidget* column = shownBox(gtk_vbox_new(TRUE, 0), 0);
    // Both columns are homogeneous boxes of seven children, so each caption sits level with its
    // value; only the physical-minimum caption gets no minimum width.
    for (const char* text : captions) {
        const bool first = text == captions[0];
        gtk_box_pack_start(GTK_BOX(column), caption(text, first ? 0 : 200), TRUE, TRUE, 2);
    }
    return column;
}

static GtkWidget* valueColumn(const dali_param* block)
{
    GtkWidget* column = shownBox(gtk_vbox_new(TRUE, 2), 5);
    char text[12];
    // The physical minimum is shown only as a label, because no send writes it.
    std::snprintf(text, sizeof text, "%d", block->physMin);
    gtk_box_pack_start(GTK_BOX(column), caption(text, 0), TRUE, TRUE, 2);
    // Creating the entries here also sets the file-level widget pointers that takeEdits reads. The
    // fade byte is split into time (high four bits) and rate (low four bits), so 0x37 shows time 3
    // and rate 7.
    GtkWidget* const widgets[] = {getEntryLevelMax(block->levelMax),    getEntryLevelMin(block->levelMin),
                                  getEntryLevelOn(block->levelPowerOn), getEntryLevelFail(block->levelFail),
                                  getEntryTime(block->fade >> 4),       getEntryRate(block->fade & 0x0F)};
    for (GtkWidget* w : widgets) {
        gtk_box_pack_start(GTK_BOX(column), w, FALSE, TRUE, 2);
    }
    return column;
}

GtkWidget* getDaliParamPanel(const dali_param* block)
{
    // The panel sits in a GtkFixed at 0,0, so it keeps its requested size instead of stretching
    // with the dialog.
    GtkWidget* fixed = gtk_fixed_new();
    GtkWidget* outer = shownBox(gtk_vbox_new(FALSE, 2), 5);
    GtkWidget* columns = shownBox(gtk_hbox_new(TRUE, 2), 5);
    gtk_fixed_put(GTK_FIXED(fixed), outer, 0, 0);
    gtk_box_pack_start(GTK_BOX(outer), columns, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(columns), captionColumn(), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(columns), valueColumn(block), TRUE, TRUE, 0);
    gtk_widget_show(fixed);
    return fixed;
}

// The entry's number; an empty text reads 0.
static uint8_t levelOf(GtkWidget* entry)
{
    return static_cast<uint8_t>(std::atoi(gtk_entry_get_text(GTK_ENTRY(entry))));
}

// Copies the panel's values into param. The widgets must still exist, so this runs after every
// response, cancel included, and before closeParamDialog.
static void takeEdits()
{
    param.levelMax = levelOf(entryLevelMax);
    param.levelMin = levelOf(entryLevelMin);
    param.levelPowerOn = levelOf(entryLevelOn);
    param.levelFail = levelOf(entryLevelFail);
    param.fade = static_cast<uint8_t>(getValueTime() | getValueRate());
    std::printf(" SETUP:\n  Max=%d\n  Min=%d\n  Pwron=%d\n  Fail=%d\n  Fade=%d\n", param.levelMax, param.levelMin,
                param.levelPowerOn, param.levelFail, param.fade);
}

static int runParamDialog(const dev_record* record, int index)
{
    char title[32];
    // Gives a title such as "DALI ( 3) - 1A2B3C": the row counted from 1, then the six-digit long
    // address.
    std::snprintf(title, sizeof title, "DALI (%2d) - %06X", index + 1,
                  static_cast<unsigned>(record->dali[index].longAddr));
    // The three send buttons return the dialog's own negative responses, which lie outside GTK's
    // stock range; dialogDaliParam dispatches on them.
    paramdialog = gtk_dialog_new_with_buttons(
        title, GTK_WINDOW(parentWin), GTK_DIALOG_DESTROY_WITH_PARENT, "Send to network", DALI_PARAM_SEND_NETWORK,
        "Send to all", DALI_PARAM_SEND_ALL, "Send", DALI_PARAM_SEND, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    kit_atLeast(paramdialog, 550, 335);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(paramdialog))),
                      getDaliParamPanel(&record->dali[index].param));
    // Blocks in a nested main loop until a button or close. The dialog is not destroyed here, so
    // the caller can still parent a question to it.
    const int response = gtk_dialog_run(GTK_DIALOG(paramdialog));
    takeEdits();
    return response;
}

static void closeParamDialog()
{
    gtk_widget_destroy(paramdialog);
    paramdialog = nullptr;
}

// The parameters as a technician reads them: "max=254 min=85 on=254
// fail=254 fade=0/7" (fade time / fade rate).
static std::string paramText(const dali_param& p)
{
    char text[64];
    std::snprintf(text, sizeof text, "max=%d min=%d on=%d fail=%d fade=%d/%d", p.levelMax, p.levelMin,
                  p.levelPowerOn, p.levelFail, p.fade >> 4, p.fade & 0x0F);
    return text;
}

static int countDifferences(const dali_param& read, const dali_param& written, bool print);

// Tells the user which lamps of the converter (all, or only entry `only`)
// read back other parameters than written, naming each by its row in the
// window and its long address.
static void tellReadBack(const dev_record* record, const dali_param& written, int only)
{
    std::vector<std::string> lines;
    for (int k = 0; k < dali_entries(record); ++k) {
        const dali_entry& e = record->dali[k];
        // A negative only checks every entry, otherwise only that row. The comparison runs quietly
        // because the message lists the values itself.
        if ((only < 0 || k == only) && countDifferences(e.param, written, false) > 0) {
            char line[160];
            std::snprintf(line, sizeof line, " lamp %d (%06X): %s\n", k + 1, static_cast<unsigned>(e.longAddr),
                          paramText(e.param).c_str());
            lines.emplace_back(line);
        }
    }
    // No message is shown when every checked lamp matches.
    if (lines.empty()) {
        return;
    }
    char head[160];
    std::snprintf(head, sizeof head, "DALI parameters written to %08X (%s) read back otherwise:\n",
                  static_cast<unsigned>(record->uid), paramText(written).c_str());
    char text[MESSAGE_SIZE];
    report_lines(text, sizeof text, head, lines);
    messageError(text);
}

static void tellSilent(uint32_t uid, const char* what)
{
    char text[128];
    std::snprintf(text, sizeof text, "%08X did not answer %s.", static_cast<unsigned>(uid), what);
    messageError(text);
}

// "Send": the edited parameters to one lamp, read back from it.
static void sendToLamp(dev_record* record, int index)
{
    const uint32_t uid = record->uid;
    // Any result but 1 means the converter did not answer, so nothing is read back.
    if (app_dali_setParam(uid, static_cast<uint8_t>(index), &param) != 1) {
        tellSilent(uid, "the DALI parameter write");
        return;
    }
    if (!dali_reportsParams(record)) {
        return;  // its firmware reports no parameters to compare
    }
    // The entry is cleared first so the comparison sees only what this read-back stores. If the
    // answer fills nothing for this entry, it stays all zero and differs from any nonzero written
    // value.
    record->dali[index].param = dali_param{};
    // Reading parameters takes two requests: operation 5 with the index starts the read, and the
    // bare operation 5 fetches the result. The parser stores it in the entry the answer names.
    if (app_dali_readParam_cmd(uid, 0, static_cast<uint8_t>(index)) != 1 || app_dali_readParam(uid) != 1) {
        tellSilent(uid, "when the DALI parameters were read back");
        return;
    }
    tellReadBack(record, param, index);
}

// "Send to all": the edited parameters to every lamp of the converter, read
// back from each.
static void sendToConverter(dev_record* record)
{
    // The list is read back and checked whatever the write returned, so the window shows the
    // converter's current values. read_check_dali_param prints each difference to standard output.
    const bool answered = app_dali_setParam(record->uid, DALI_ENTRY_ALL, &param) == 1;
    read_check_dali_param(record, &param);
    if (!answered) {
        tellSilent(record->uid, "the DALI parameter write");
    } else if (dali_reportsParams(record)) {
        tellReadBack(record, param, -1);
    }
}

int dialogDaliParam(dev_record* record, int index)
{
    // Returns 1, so buttonDaliParamSetupAction still re-reads the list.
    if (!record || index < 0 || index >= DEV_DALI_ENTRIES) {
        return 1;
    }
    // Loops only when a network send is not confirmed; every other response ends after one pass.
    for (;;) {
        const int response = runParamDialog(record, index);
        if (response == DALI_PARAM_SEND) {
            sendToLamp(record, index);
        } else if (response == DALI_PARAM_SEND_ALL) {
            sendToConverter(record);
        } else if (response == DALI_PARAM_SEND_NETWORK) {
            if (messageQuestion(paramdialog, NETWORK_QUESTION) != GTK_RESPONSE_YES) {
                closeParamDialog();
                continue;  // shown again with the values the record holds
            }
            std::printf("YES\n");
            // Writes, re-reads and checks every converter. Returning 0 stops the caller from
            // reading this converter a second time.
            send_to_network_action(&param);
            closeParamDialog();
            return 0;
        }
        // Send, Send to all, cancel and closing the window all end here with 1.
        closeParamDialog();
        return 1;
    }
}

// Counts the five writable parameters in which read differs from written,
// printing a line for each when print is set.
static int countDifferences(const dali_param& read, const dali_param& written, bool print)
{
    // Each field pairs a member pointer with its print format, so one loop compares all five.
    // physMin is absent because no send writes it.
    struct Field {
        uint8_t dali_param::*member;
        const char* format;
    };
    static const Field fields[] = {{&dali_param::levelMax, "  ERR level max %d - %d\n"},
                                   {&dali_param::levelMin, "  ERR level min %d - %d\n"},
                                   {&dali_param::levelFail, "  ERR level fail %d - %d\n"},
                                   {&dali_param::levelPowerOn, "  ERR level pwron %d - %d\n"},
                                   {&dali_param::fade, "  ERR fade time rate %d - %d\n"}};
    int differences = 0;
    for (const Field& f : fields) {
        if (read.*f.member != written.*f.member) {
            if (print) {
                // Prints the read value first, then the written one.
                std::printf(f.format, read.*f.member, written.*f.member);
            }
            ++differences;
        }
    }
    return differences;
}

int checkDaliParam(const dali_param* a, const dali_param* b) { return countDifferences(*a, *b, true) == 0 ? 0 : -1; }

int read_check_dali_param(dev_record* record, const dali_param* written)
{
    // Clears every entry, so a value the read does not refill compares as zero rather than as a
    // stale value from before the write.
    std::fill(std::begin(record->dali), std::end(record->dali), dali_entry{});
    read_dali_from_dev(record->uid);
    std::printf("Check param. %08X\n", static_cast<unsigned>(record->uid));
    int failed = 0;
    // Only the entries that dali_entries allows are checked. The count is of entries, not of
    // differing fields.
    for (int i = 0; i < dali_entries(record); ++i) {
        if (countDifferences(record->dali[i].param, *written, true) > 0) {
            ++failed;
            std::printf(" DALI PARAM ERR: %06X on DEVICE %08X\n", static_cast<unsigned>(record->dali[i].longAddr),
                        static_cast<unsigned>(record->uid));
        }
    }
    return failed;
}

int send_to_dev_action(int devIndex, const dali_param* block)
{
    // An index out of range or a free record (uid 0) writes nothing and counts as no failure.
    if (devIndex < 0 || devIndex >= DEV_TABLE_SIZE || dev[devIndex].uid == 0) {
        return 0;
    }
    // The write's result is ignored; the read-back decides whether this converter failed.
    app_dali_setParam(dev[devIndex].uid, DALI_ENTRY_ALL, block);
    return read_check_dali_param(&dev[devIndex], block);
}

int send_to_network_action(const dali_param* block)
{
    // Holds at most one uid per table record, which the loop cannot exceed.
    uint32_t failed[DEV_TABLE_SIZE];
    int count = 0;
    // Walks the table in order up to the first free record; records after it are not reached.
    for (int i = 0; i < DEV_TABLE_SIZE && dev[i].uid != 0; ++i) {
        if (send_to_dev_action(i, block) > 0) {
            failed[count++] = dev[i].uid;
        }
        // Checked after each converter. On a cable fault the user is told, the loop stops, and the
        // failures gathered so far are not reported.
        if (cableFault_tell("the parameters were not written to every converter.")) {
            return count;
        }
    }
    if (count > 0) {
        char text[MESSAGE_SIZE];
        // One line for each failed converter's uid, under DALI_NETWORK_ERROR_HEAD.
        report_list(text, sizeof text, DALI_NETWORK_ERROR_HEAD, " %08X\n", failed, count);
        messageError(text);
    }
    return count;
}
