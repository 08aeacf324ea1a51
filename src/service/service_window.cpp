/*
 * Builds the service program's device window and keeps it in step with the discovery job through a
 * periodic timer. Each tick reads the job's progress and a snapshot of the registry, rewrites only
 * the list cells that changed, and mirrors a selection that was cleared elsewhere. It then sets
 * the buttons' sensitivity from lockComponents and selected_dev, and shows pending messages and
 * untold cable faults. Selecting a row writes that device's UID into selected_dev, which the
 * action handlers read back through selectedDevice. The widget pointers, rowCount and rowUids are
 * module state shared by the builder, the tick and the handlers; closing the window clears them
 * and leaves the main loop.
 */
#include "service/service_window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "devices/app_identify.h"
#include "devices/buttonPatchSetup.h"
#include "devices/discovery_job.h"
#include "devices/discovery_strategy.h"
#include "dialogs/dialog.h"
#include "dialogs/widget_kit.h"
#include "dialogs/window_stop.h"
#include "gui/buttons.h"
#include "jobs/gui_state.h"
#include "platform/os_time.h"
#include "protocol/cable_fault.h"
#include "service/service_commands.h"
#include "service/service_kind.h"
#include "service/service_setupDialog.h"

static GtkWidget* deviceWindow = nullptr;
static GtkWidget* deviceList = nullptr;
static GtkWidget* progressBar = nullptr;
static GtkWidget* buttonIdentify = nullptr;
static GtkWidget* buttonRandomizeAll = nullptr;
// The timeout source started by serviceWindow_build; closed removes it.
static guint tickTimer = 0;
// The UIDs of the list's rows, in row order.
static uint32_t rowUids[DEV_TABLE_SIZE];
// Rows now in the list; only rowUids[0..rowCount) hold valid UIDs.
static int rowCount = 0;

static const char* const titles[DEVICE_LIST_COLUMNS] = {"UID", "Kind", "DMX addr.", "Firmware", "DALI", "Patch enable"};
// The columns' starting widths in pixels, also handed to kit_fitColumns whenever the list changes.
static const int widths[DEVICE_LIST_COLUMNS] = {78, 70, 75, 70, 40, 90};

void serviceWindow_rowTexts(const dev_record& r, char (&cells)[DEVICE_LIST_COLUMNS][16], bool setupRead)
{
    const DeviceKind kind = kind_of(r.uid);
    const bool converter = kind == DeviceKind::Converter;
    // The UID cell is filled whether or not the setup was read, as eight upper-case hex digits:
    // 0x101 gives "00000101".
    std::snprintf(cells[0], sizeof cells[0], "%08X", static_cast<unsigned>(r.uid));
    if (!setupRead) {
        for (int c = 1; c < DEVICE_LIST_COLUMNS; ++c) {
            cells[c][0] = '\0';
        }
        return;
    }
    // Each cell has 16 bytes, so snprintf cuts a longer text to 15 characters plus the terminator.
    std::snprintf(cells[1], sizeof cells[1], "%s", kind_name(kind));
    std::snprintf(cells[2], sizeof cells[2], "%d", r.addr);
    std::snprintf(cells[3], sizeof cells[3], "%d.%d", r.ver[0], r.ver[1]);
    // For a device that is not a converter, the format "-" has no conversion, so the count
    // argument is ignored and the cell reads "-".
    std::snprintf(cells[4], sizeof cells[4], converter ? "%d" : "-", r.daliCount);
    std::snprintf(cells[5], sizeof cells[5], converter ? "%d" : "-", r.patchEn);
}

// Sets the cells of a shown row whose text differs; whether any did.
static bool updateRow(GtkCList* list, int row, char (&cells)[DEVICE_LIST_COLUMNS][16])
{
    bool changed = false;
    for (int c = 0; c < DEVICE_LIST_COLUMNS; ++c) {
        gchar* shown = nullptr;
        // A cell with no text, or with a text that differs, is rewritten. Equal cells are left
        // alone, so an unchanged list is not redrawn each tick.
        if (!gtk_clist_get_text(list, row, c, &shown) || !shown || std::strcmp(shown, cells[c]) != 0) {
            gtk_clist_set_text(list, row, c, cells[c]);
            changed = true;
        }
    }
    return changed;
}

// One row per record the registry holds now, setting only the cells whose
// text changed; rows of records that are gone are removed. The columns widen
// to a text that needs more room.
static void refreshList()
{
    // Static, so the DEV_TABLE_SIZE records are not put on the stack at every tick.
    static dev_record records[DEV_TABLE_SIZE];
    // While the discovery still searches, no setups have been read, so the rows show only their
    // UID.
    const bool setupRead = discovery_progress().phase != DiscoveryPhase::Searching;
    const int count = dev_snapshot(records, DEV_TABLE_SIZE);
    GtkCList* list = GTK_CLIST(deviceList);
    // A change in the number of rows counts as a change, so the columns are refitted after rows
    // are added or removed.
    bool changed = rowCount != count;
    // Freezing batches the removals, rewrites and appends into one redraw at thaw.
    gtk_clist_freeze(list);
    // Rows are matched by position, and surplus rows go from the end: with 5 rows shown and 3
    // records, rows 4 and then 3 are removed.
    while (rowCount > count) {
        gtk_clist_remove(list, --rowCount);
    }
    for (int row = 0; row < count; ++row) {
        char cells[DEVICE_LIST_COLUMNS][16];
        serviceWindow_rowTexts(records[row], cells, setupRead);
        // rowUids is rewritten for every row, so a selection maps to whichever device holds that
        // position now.
        rowUids[row] = records[row].uid;
        if (row < rowCount) {
            // updateRow comes before ||, so it runs for every row even after a change was already
            // found.
            changed = updateRow(list, row, cells) || changed;
            continue;
        }
        gchar* texts[DEVICE_LIST_COLUMNS];
        for (int c = 0; c < DEVICE_LIST_COLUMNS; ++c) {
            texts[c] = cells[c];
        }
        gtk_clist_append(list, texts);
        ++rowCount;
    }
    gtk_clist_thaw(list);
    if (changed) {
        kit_fitColumns(list, widths);
    }
}

// The discovery job clears the selection: the list follows it.
static void followSelection()
{
    GtkCList* list = GTK_CLIST(deviceList);
    // Unselects only when the list still shows a selection, so the list is not touched on every
    // tick.
    if (selected_dev.load() == -1 && list->selection) {
        gtk_clist_unselect_all(list);
    }
}

static void selectRow(GtkWidget*, gint row, gint, GdkEventButton*, gpointer)
{
    // Clicks on a row outside the rows tracked here leave selected_dev as it is.
    if (row >= 0 && row < rowCount) {
        selected_dev = static_cast<int>(rowUids[row]);
    }
}

static void unselectRow(GtkWidget*, gint, gint, GdkEventButton*, gpointer)
{
    selected_dev = -1;
}

// The converters among the listed devices.
static int listedConverters()
{
    int converters = 0;
    for (int row = 0; row < rowCount; ++row) {
        converters += kind_of(rowUids[row]) == DeviceKind::Converter ? 1 : 0;
    }
    return converters;
}

static void enableButtons()
{
    // A non-zero lockComponents means a job holds the line, and then every button is insensitive.
    const bool idle = lockComponents.load() == 0;
    // 1 only while idle with a device selected; this drives the buttons that need one device.
    const int selected = idle && selected_dev.load() != -1 ? 1 : 0;
    deviceButtonsEnable(idle);
    kit_enable(buttonRandomizeAll, idle && listedConverters() > 0 ? 1 : 0);
    kit_enable(getButtonEdit(), selected);
    kit_enable(getButtonDali(), selected);
    buttonPatchSetupEnable(selected);
    kit_enable(buttonIdentify, selected);
}

std::string serviceWindow_progressText(const DiscoveryProgress& progress)
{
    switch (progress.phase) {
    case DiscoveryPhase::Searching: return "Discovery: " + discovery_foundText(progress.found, progress.seconds);
    case DiscoveryPhase::ReadingSetups:
        return "Reading setups: " + std::to_string(progress.setupsRead) + " of " + std::to_string(progress.found);
    // Any other phase, such as no job running, gives an empty text.
    default: return "";
    }
}

// While the discovery searches, the bar moves to and fro (how long it takes
// is not known beforehand); then it fills as the setups are read.
static void showProgress()
{
    const DiscoveryProgress now = discovery_progress();
    GtkProgressBar* bar = GTK_PROGRESS_BAR(progressBar);
    if (now.phase == DiscoveryPhase::Searching) {
        // Each pulse moves the bar one step, so the ticks keep it moving while the search runs.
        gtk_progress_bar_pulse(bar);
    } else if (now.phase == DiscoveryPhase::ReadingSetups && now.found > 0) {
        // Two of three setups read gives a fraction of about 0.67. found of 0 falls through to an
        // empty bar, so there is no division by zero.
        gtk_progress_bar_set_fraction(bar, static_cast<double>(now.setupsRead) / now.found);
    } else {
        gtk_progress_bar_set_fraction(bar, 0.0);
    }
    const std::string text = serviceWindow_progressText(now);
    const gchar* shown = gtk_progress_bar_get_text(bar);
    // The text is set only when it differs, so the bar is not relaid on each tick; a null current
    // text compares as empty.
    if (text != (shown ? shown : "")) {
        gtk_progress_bar_set_text(bar, text.c_str());
    }
}

gboolean serviceWindow_tick(gpointer)
{
    // Returning FALSE removes the timeout source once the window is gone.
    if (!deviceWindow) {
        return FALSE;
    }
    showProgress();
    refreshList();
    followSelection();
    enableButtons();
    if (lockComponents.load() == 0) {
        cableFault_tellUntold();  // a running discovery tells its own
    }
    messagePending_show();
    return TRUE;
}

// The selected device's UID; false while none is selected or a job holds the
// line.
static bool selectedDevice(uint32_t* uid)
{
    const int selected = selected_dev.load();
    // Also false while a job holds the line, so the actions do nothing then, whatever their
    // buttons show.
    if (selected == -1 || lockComponents.load() != 0) {
        return false;
    }
    *uid = static_cast<uint32_t>(selected);
    return true;
}

void serviceWindow_identifyAction()
{
    uint32_t uid = 0;
    if (!selectedDevice(&uid)) {
        return;
    }
    // A result of 1 means the device answered.
    if (app_identify_send(uid) == 1) {
        messageInfo((service_hex(uid) + " identifies itself.").c_str());
    } else if (!cableFault_tell("the identify request did not go out.")) {
        messageError((service_hex(uid) + " did not answer.").c_str());
    }
}

void serviceWindow_randomizeAction()
{
    const int converters = listedConverters();
    // The count comes from the rows shown, so it matches the number named in the question.
    if (converters == 0 || lockComponents.load() != 0) {
        return;
    }
    char question[128];
    // One converter gives "1 converter" and two give "2 converters"; snprintf cuts anything past
    // 128 bytes.
    std::snprintf(question, sizeof question, "This gives every DALI lamp of %d converter%s a new long address. Go on?",
                  converters, converters == 1 ? "" : "s");
    if (messageQuestion(deviceWindow, question) == GTK_RESPONSE_YES) {
        buttonRandomizeAction();
    }
}

void serviceWindow_setupAction()
{
    uint32_t uid = 0;
    if (selectedDevice(&uid)) {
        setupDialog_run(uid, deviceWindow);
    }
}

static GtkWidget* buildList()
{
    // The const_cast only fits titles to the parameter type of the call.
    deviceList = gtk_clist_new_with_titles(DEVICE_LIST_COLUMNS, const_cast<gchar**>(titles));
    GtkCList* list = GTK_CLIST(deviceList);
    gtk_clist_set_selection_mode(list, GTK_SELECTION_SINGLE);
    for (int c = 0; c < DEVICE_LIST_COLUMNS; ++c) {
        gtk_clist_set_column_width(list, c, widths[c]);
    }
    g_signal_connect(deviceList, "select_row", G_CALLBACK(selectRow), nullptr);
    g_signal_connect(deviceList, "unselect_row", G_CALLBACK(unselectRow), nullptr);
    // A new list is empty, so rowCount starts again at 0 for refreshList.
    rowCount = 0;
    gtk_widget_show(deviceList);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // The horizontal scrollbar appears only when needed; the vertical one is always shown.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    gtk_container_add(GTK_CONTAINER(scrolled), deviceList);
    kit_listRoom(scrolled, list, 530, 200, 0);
    gtk_widget_show(scrolled);
    return scrolled;
}

static GtkWidget* buildButtons(GtkWidget* parent)
{
    GtkWidget* edit = getButtonEdit();
    g_signal_connect(edit, "clicked", G_CALLBACK(kit_clicked<serviceWindow_setupAction>), nullptr);
    buttonIdentify = kit_button("Identify", G_CALLBACK(kit_clicked<serviceWindow_identifyAction>));
    // gtk_widget_destroyed sets buttonIdentify back to nullptr when the button is destroyed, so
    // serviceWindow_identifyButton then returns nullptr.
    g_signal_connect(buttonIdentify, "destroy", G_CALLBACK(gtk_widget_destroyed), &buttonIdentify);
    // Asks first, and only with converters listed (the library's button would not).
    buttonRandomizeAll = kit_button("Randomize all DALI", G_CALLBACK(kit_clicked<serviceWindow_randomizeAction>));
    g_signal_connect(buttonRandomizeAll, "destroy", G_CALLBACK(gtk_widget_destroyed), &buttonRandomizeAll);
    // The buttons are packed top to bottom in this order.
    GtkWidget* const column[] = {getButtonDiscovery(), getButtonRead(), edit, getButtonDali(), buttonRandomizeAll,
                                 getButtonPatchSetup(parent), buttonIdentify};
    GtkWidget* box = gtk_vbox_new(FALSE, 2);
    for (GtkWidget* button : column) {
        gtk_box_pack_start(GTK_BOX(box), button, FALSE, TRUE, 2);
    }
    gtk_widget_show(box);
    return box;
}

static void closed()
{
    // The timer is removed first, so no tick runs against the pointers cleared below.
    g_source_remove(tickTimer);
    tickTimer = 0;
    deviceWindow = nullptr;
    // The GUI state's main window is cleared together with deviceWindow.
    window = nullptr;
    gui_state_clearGuiThread();
    // After serviceWindow_build alone, no main loop runs and there is nothing to quit.
    if (gtk_main_level() > 0) {
        gtk_main_quit();
    }
}

GtkWidget* serviceWindow_build()
{
    gtk_init(nullptr, nullptr);
    deviceWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window = deviceWindow;
    gtk_window_set_title(GTK_WINDOW(deviceWindow), "Obscuron service: devices");
    gtk_container_set_border_width(GTK_CONTAINER(deviceWindow), 5);
    // Whatever closes the window, its destroy signal runs closed.
    g_signal_connect_swapped(deviceWindow, "destroy", G_CALLBACK(+[](gpointer, GtkWidget*) { closed(); }), nullptr);
    GtkWidget* box = gtk_vbox_new(FALSE, 5);
    GtkWidget* panel = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(panel), buildList(), TRUE, TRUE, 2);
    gtk_box_pack_start(GTK_BOX(panel), buildButtons(deviceWindow), FALSE, TRUE, 2);
    gtk_widget_show(panel);
    progressBar = gtk_progress_bar_new();
    gtk_widget_show(progressBar);
    gtk_box_pack_start(GTK_BOX(box), panel, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), progressBar, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(deviceWindow), box);
    gtk_widget_show(box);
    kit_fitColumns(GTK_CLIST(deviceList), widths);  // the titles now have the window's font
    gtk_widget_show(deviceWindow);
    gui_state_setGuiThread();
    cableFault_told();  // the window tells the faults from now on
    tickTimer = g_timeout_add(DEVICE_WINDOW_TICK_MS, serviceWindow_tick, nullptr);
    // The first tick runs at once, so the list, bar and buttons are set before the first timer
    // interval passes.
    serviceWindow_tick(nullptr);
    return deviceWindow;
}

GtkCList* serviceWindow_list()
{
    return GTK_CLIST(deviceList);
}

GtkWidget* serviceWindow_identifyButton()
{
    return buttonIdentify;
}

int service_window_run(FILE* out)
{
    windowStop_watch(serviceWindow_build());
    os_clockLeave();  // the main loop must not hold back a virtual clock
    gtk_main();
    // A non-zero thrDisc means the discovery job still runs after the window closed; the process
    // waits for it before returning 0.
    if (thrDisc.load() != 0) {
        std::fputs("Waiting for the discovery to finish.\n", out);
        std::fflush(out);
        discovery_waitForJob();
    }
    return 0;
}
