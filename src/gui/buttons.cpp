/*
 * Builds the main window's DMX panel and its action buttons and runs their click actions on the
 * GUI thread. Each button is kept in a file-static pointer, so buttonsEnable and
 * deviceButtonsEnable can reach it later. Every action that would use the line first checks
 * jobRunning and returns while a background job holds it. The send path reads the address list and
 * level from the two entries and parses them through send_text. It brackets the transmission with
 * cable_open and cable_free, then reports the addresses that missed the level through the
 * cable-fault channel or an error box. The device buttons read setups or DALI lists and post their
 * own error only when no cable fault was told instead.
 */
#include "gui/buttons.h"

#include <cstdio>

#include "dali/app_dali.h"
#include "dali/daliWin.h"
#include "devices/app_firmware.h"
#include "devices/app_setup.h"
#include "devices/devices.h"
#include "devices/discovery_job.h"
#include "driver/dmxConsole.h"
#include "driver/timer.h"
#include "dialogs/dialog.h"
#include "dialogs/event_text.h"
#include "dialogs/widget_kit.h"
#include "gui/send_text.h"
#include "gui/setup_report.h"
#include "jobs/gui_state.h"
#include "protocol/cable.h"
#include "protocol/cable_fault.h"
#include "protocol/shutter_level.h"

static GtkWidget* buttonSend;
static GtkWidget* buttonSet0;
static GtkWidget* buttonSet255;
static GtkWidget* buttonUpdateFW;
static GtkWidget* buttonDmxCondole;
static GtkWidget* buttonDiscovery;
static GtkWidget* buttonRead;
static GtkWidget* buttonEdit;
static GtkWidget* buttonDali;
static GtkWidget* buttonRandomize;
static GtkWidget* entryAddr;
static GtkWidget* entryValue;

// Stands for every shutter: sendToList sends it alone when the list is empty, and the not-sent
// text names it "all shutters".
static const int ALL_DEVICES = -1;
// The pause after each address of a typed list; the send to all shutters from an empty list uses
// none.
static const int SEND_PAUSE_MS = 50;
// An address list of ENTRY_TEXT_SIZE - 1 characters holds at most this many numbers.
static const int MAX_ADDRESSES = ENTRY_TEXT_SIZE / 2;

GtkWidget* getButtonSend()
{
    return kit_keptButton(&buttonSend, "Send", G_CALLBACK(kit_clicked<buttonSendValueAction>));
}

GtkWidget* getButtonSet0()
{
    return kit_keptButton(&buttonSet0, "Send 0", G_CALLBACK(kit_clicked<buttonSend0Action>));
}

GtkWidget* getButtonSet255()
{
    return kit_keptButton(&buttonSet255, "Send 255", G_CALLBACK(kit_clicked<buttonSend255Action>));
}

GtkWidget* getButtonUpdateFw()
{
    return kit_keptButton(&buttonUpdateFW, "Update FW", G_CALLBACK(kit_clicked<buttonUpdateFWAction>));
}

GtkWidget* getButtonDmxConsole()
{
    return kit_keptButton(&buttonDmxCondole, "DMX", G_CALLBACK(kit_clicked<buttonDmxConsoleAction>));
}

GtkWidget* getEntryTxtAddr(const char* text, int maxLength)
{
    // The record is static, so it lives past this call; a second call rewrites the same record
    // rather than making a new one.
    static EntryData entry_data;
    entry_data.min = 1;
    entry_data.max = 512;
    entry_data.listMode = 10;
    entryAddr = event_newEntry(&entry_data, text, maxLength);
    return entryAddr;
}

GtkWidget* getEntryTxtValue(const char* text, int maxLength)
{
    static EntryData entry_data;
    entry_data.min = 0;
    entry_data.max = 255;
    entry_data.listMode = 0;
    entryValue = event_newEntry(&entry_data, text, maxLength);
    return entryValue;
}

static GtkWidget* shownLabel(const char* text)
{
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_show(label);
    return label;
}

GtkWidget* getSetupDMX()
{
    GtkWidget* addrLabel = shownLabel("Address [1..512]:");
    GtkWidget* valueLabel = shownLabel("Value [0..255]:");
    GtkWidget* frame = gtk_frame_new("DMX shutter setup");
    GtkWidget* box = gtk_vbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_widget_show(box);
    gtk_widget_show(frame);
    // Eleven characters and a NUL hold any int written with %d.
    char text[12];
    gtk_box_pack_start(GTK_BOX(box), addrLabel, FALSE, TRUE, 2);
    std::snprintf(text, sizeof text, "%d", 1);
    // The address entry allows 255 characters for a whole list; the level entry below allows 3,
    // enough for 255.
    gtk_box_pack_start(GTK_BOX(box), getEntryTxtAddr(text, 255), FALSE, TRUE, 4);
    gtk_box_pack_start(GTK_BOX(box), valueLabel, FALSE, TRUE, 2);
    std::snprintf(text, sizeof text, "%d", 0);
    gtk_box_pack_start(GTK_BOX(box), getEntryTxtValue(text, 3), FALSE, TRUE, 2);
    gtk_box_pack_start(GTK_BOX(box), getButtonSend(), FALSE, TRUE, 2);
    return frame;
}

// Tells the user where the level did not go out: the cable's fault, or a
// cable that refuses the frames.
static void tellNotSent(int level, const int* missed, int count)
{
    // An empty miss list posts nothing, so a send that reached every address stays silent.
    if (count == 0) {
        return;
    }
    // The sentence is kept within half a message slot by naming fewer addresses and counting the
    // rest.
    const std::string what = sendText_notSent(MESSAGE_SIZE / 2, level, missed, count);
    // When cableFault_tell told nothing, the misses are put down to the cable refusing frames and
    // get their own error box.
    if (!cableFault_tell(what.c_str())) {
        messageError(("The cable does not take the frames: " + what).c_str());
    }
}

// Opens the cable, sends the level to each address (each followed by pauseMs)
// up to a cable fault, frees the cable and tells the user where the level did
// not go out.
static void sendLevel(const int* addresses, int count, int level, int pauseMs)
{
    // Room for count entries, because sendToList never passes more than MAX_ADDRESSES addresses.
    int missed[MAX_ADDRESSES];
    int notSent = 0;
    cable_open();
    for (int i = 0; i < count; ++i) {
        // Once the cable is lost, each remaining address is recorded as missed with no send and no
        // pause, so the loop finishes quickly.
        const bool lost = cable_lost();  // then nothing more goes out
        if (lost || sendPacket(addresses[i], static_cast<unsigned>(level)) < SHUTTER_LEVEL_COPIES) {
            missed[notSent++] = addresses[i];
        }
        if (!lost && pauseMs > 0) {
            mySleep(pauseMs);
        }
    }
    // The cable is released before the misses are reported, so the report runs with the cable
    // free.
    cable_free();
    tellNotSent(level, missed, notSent);
}

// Sends level to each address of the list, or to all shutters when it is empty.
static void sendToList(const char* list, int level)
{
    // The empty list becomes one send to ALL_DEVICES with no pause.
    static const int all[] = {ALL_DEVICES};
    if (*list == '\0') {
        sendLevel(all, 1, level, 0);
        return;
    }
    int addresses[MAX_ADDRESSES];
    const int count = sendText_addresses(list, addresses, MAX_ADDRESSES);
    // The count is cut to MAX_ADDRESSES because sendText_addresses counts numbers beyond the
    // capacity it stores.
    sendLevel(addresses, count < MAX_ADDRESSES ? count : MAX_ADDRESSES, level, SEND_PAUSE_MS);
}

// While a job runs it holds the line: a button that would use the line does
// nothing, even in the moment before the window's timer greys it out.
static bool jobRunning()
{
    return lockComponents.load() != 0;
}

void buttonSendValueAction()
{
    if (jobRunning()) {
        return;
    }
    char list[ENTRY_TEXT_SIZE];
    // The address text is copied to a local buffer cut to ENTRY_TEXT_SIZE - 1 characters, which
    // bounds the list to MAX_ADDRESSES numbers.
    std::snprintf(list, sizeof list, "%s", gtk_entry_get_text(GTK_ENTRY(entryAddr)));
    // -1 only when the text holds no number; a number outside 0..255 comes back as 0.
    int level = sendText_level(gtk_entry_get_text(GTK_ENTRY(entryValue)));
    if (level < 0) {
        messageError("No level to send: enter a value from 0 to 255.");
        return;
    }
    sendToList(list, level);
}

static void sendToAll(int level)
{
    if (jobRunning()) {
        return;
    }
    sendToList("", level);
}

void buttonSend0Action()
{
    sendToAll(0);
}

void buttonSend255Action()
{
    sendToAll(255);
}

void buttonUpdateFWAction()
{
    if (jobRunning()) {
        return;
    }
    if (openFileDialog()) {
        buttonSendAction(0xffff, getFilename());
        buttonsEnable(lockComponents.load() == 0);  // at once, not at the next tick
    }
}

void buttonDmxConsoleAction()
{
    if (jobRunning()) {
        return;
    }
    // The cable is held for the whole console session and freed when dmxConsole returns.
    cable_open();
    dmxConsole();
    cable_free();
}

void buttonsEnable(gboolean enable)
{
    kit_enable(buttonUpdateFW, enable);
    kit_enable(buttonDmxCondole, enable);
    kit_enable(buttonSet0, enable);
    kit_enable(buttonSet255, enable);
    kit_enable(buttonSend, enable);
}

GtkWidget* getButtonDiscovery()
{
    return kit_keptButton(&buttonDiscovery, "Discovery", G_CALLBACK(kit_clicked<buttonDiscoveryAction>));
}

GtkWidget* getButtonRead()
{
    return kit_keptButton(&buttonRead, "Read all setup", G_CALLBACK(kit_clicked<buttonReadAction>));
}

GtkWidget* getButtonEdit()
{
    return kit_keptButton(&buttonEdit, "Setup device", G_CALLBACK(kit_clicked<buttonEditAction>));
}

GtkWidget* getButtonDali()
{
    return kit_keptButton(&buttonDali, "DALI list", G_CALLBACK(kit_clicked<buttonDaliAction>));
}

GtkWidget* getButtonRandomize()
{
    return kit_keptButton(&buttonRandomize, "Randomize all DALI", G_CALLBACK(kit_clicked<buttonRandomizeAction>));
}

void buttonReadAction()
{
    if (jobRunning()) {
        return;
    }
    uint32_t uids[DEV_TABLE_SIZE];
    const int known = dev_uids(uids, DEV_TABLE_SIZE);
    uint32_t failed[DEV_TABLE_SIZE];
    int silent = 0;
    for (int i = 0; i < known; ++i) {
        // A negative result records the device as silent; a lost cable then ends the loop after
        // that device.
        if (app_setup_read(uids[i]) < 0) {
            failed[silent++] = uids[i];
            if (cable_lost()) {
                break;
            }
        }
    }
    // When cableFault_tell has told a fault, the per-device report is skipped; with no failures
    // nothing is posted.
    if (silent == 0 || cableFault_tell("the setup was not read.")) {
        return;
    }
    char report[MESSAGE_SIZE];
    setupReport_format(report, sizeof report, failed, silent);
    messageError(report);
}

void buttonEditAction() {}

void buttonDaliAction()
{
    // Read once so the check and the use see the same value; -1 means no device is selected.
    const int selected = selected_dev.load();
    if (selected == -1 || jobRunning()) {
        return;
    }
    const uint32_t uid = static_cast<uint32_t>(selected);
    read_dali_from_dev(uid);
    // When a cable fault was told, the DALI window is not opened.
    if (cableFault_tell("the DALI list was not read.")) {
        return;
    }
    dali_dialog(getDevUID(uid), window);
}

// A DALI search (randomize 0) or randomize on every converter.
static void daliOnAll(uint8_t randomize)
{
    if (jobRunning()) {
        return;
    }
    app_dali_search(UID_ALL, randomize);
}

void buttonRandomizeAction()
{
    daliOnAll(255);
}

void buttonSearchAction()
{
    daliOnAll(0);
}

void buttonInfoAction() {}

void deviceButtonsEnable(gboolean enable)
{
    // These are the device-command buttons; the main ones go through buttonsEnable.
    kit_enable(buttonDiscovery, enable);
    kit_enable(buttonRead, enable);
    kit_enable(buttonEdit, enable);
    kit_enable(buttonDali, enable);
    kit_enable(buttonRandomize, enable);
}
