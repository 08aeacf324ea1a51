// The service program's device window, driven through its own widgets on the
// simulated line: a discovery fills the list, a row selects its device, and
// the buttons that need one open their windows for it.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "devices/devices.h"
#include "devices/discovery_job.h"
#include "devices/discovery_strategy.h"
#include "service/service_entry.h"
#include "service/service_kind.h"
#include "service/service_setupDialog.h"
#include "service/service_window.h"
#include "window_driver.h"

namespace {

const char* const commissioningLine =
    "shutter uid=00000101 addr=1\n"
    "shutter uid=00000102 addr=2 ver=1.3\n"
    "converter uid=0C0A0001 addr=20\n"
    "converter uid=0C0A0002 addr=40 dali=6\n";

std::vector<std::string> rowOf(int row)
{
    std::vector<std::string> cells;
    for (int c = 0; c < DEVICE_LIST_COLUMNS; ++c) {
        gchar* text = nullptr;
        gtk_clist_get_text(serviceWindow_list(), row, c, &text);
        cells.emplace_back(text ? text : "");
    }
    return cells;
}

int rowOfUid(const std::string& uid)
{
    for (int row = 0; row < serviceWindow_list()->rows; ++row) {
        if (rowOf(row)[0] == uid) {
            return row;
        }
    }
    return -1;
}

class DeviceWindow : public ::testing::Test {
protected:
    GtkWidget* win = nullptr;

    void SetUp() override
    {
        ft_selectBackend("sim");
        os_clockUseVirtual(true);
        ASSERT_EQ(chdir(OBSCURON_SOURCE_DIR), 0);
        ASSERT_TRUE(sim_configure(commissioningLine));
        kind_watchSetupAnswers();
        dev_removeAll();
        selected_dev = -1;
        win = serviceWindow_build();
    }
    void TearDown() override
    {
        if (win) {
            gtk_widget_destroy(win);
        }
        flushEvents();
        dev_removeAll();
    }
    // Clicks "Discovery" and runs the window until the job has ended and its
    // count has been shown; the count's text. A discovery that ends at once
    // (no cable) may be over before the buttons could be seen locked.
    std::string discover(bool seenLocked = true)
    {
        SeenBox box;
        DialogAnswer answer(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, "Discovery")));
        serviceWindow_tick(nullptr);
        if (seenLocked) {
            EXPECT_FALSE(gtk_widget_get_sensitive(buttonLabelled(win, "Read all setup"))) << "locked while it runs";
        }
        for (int i = 0; i < 100000 && (thrDisc.load() != 0 || !answer.done()); ++i) {
            serviceWindow_tick(nullptr);
            flushEvents();
            watchProgress();
            mySleep(20);
        }
        serviceWindow_tick(nullptr);
        return box.text;
    }
    // Notes the progress bar's text when it changed, and whether a row showed
    // more than its UID while the discovery was still searching.
    void watchProgress()
    {
        const gchar* text = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(widgetsOf(win, GTK_TYPE_PROGRESS_BAR).at(0)));
        const std::string shown = text ? text : "";
        if (progressTexts.empty() || progressTexts.back() != shown) {
            progressTexts.push_back(shown);
        }
        if (discovery_progress().phase != DiscoveryPhase::Searching) {
            return;
        }
        for (int row = 0; row < serviceWindow_list()->rows; ++row) {
            const std::vector<std::string> cells = rowOf(row);
            setupShownWhileSearching =
                setupShownWhileSearching || std::any_of(cells.begin() + 1, cells.end(), [](auto& c) { return !c.empty(); });
        }
    }
    std::vector<std::string> progressTexts;
    bool setupShownWhileSearching = false;
    void select(const std::string& uid)
    {
        const int row = rowOfUid(uid);
        ASSERT_GE(row, 0) << uid;
        gtk_clist_select_row(serviceWindow_list(), row, 0);
        serviceWindow_tick(nullptr);
    }
    bool sensitive(const char* label) { return gtk_widget_get_sensitive(buttonLabelled(win, label)); }
    // Clicks the button and runs the window until the message box that
    // follows has been read and dismissed.
    SeenBox clickAndReadTheBox(const char* label)
    {
        SeenBox box;
        DialogAnswer told(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, label)));
        for (int i = 0; i < 100 && !told.done(); ++i) {
            serviceWindow_tick(nullptr);
            flushEvents();
        }
        return box;
    }
};

TEST_F(DeviceWindow, DiscoveryFillsTheListWithEachDevicesSetup)
{
    EXPECT_EQ(serviceWindow_list()->rows, 0);
    EXPECT_EQ(discover(), "4 devices found.");
    ASSERT_EQ(serviceWindow_list()->rows, 4);
    EXPECT_EQ(rowOf(rowOfUid("0C0A0002")), (std::vector<std::string>{"0C0A0002", "converter", "40", "1.0", "6", "0"}));
    EXPECT_EQ(rowOf(rowOfUid("00000102")), (std::vector<std::string>{"00000102", "shutter", "2", "1.3", "-", "-"}));
}

// As the service program runs it: the quick search, here on a line with stray
// bytes. While it searches, the bar tells the devices found so far and the
// seconds, and the rows show their UIDs alone; then the setups are read.
TEST_F(DeviceWindow, QuickDiscoveryTellsTheDevicesFoundThenReadsTheSetups)
{
    ASSERT_TRUE(sim_configure(std::string("noise 5\n") + commissioningLine));
    discovery_setStrategy(DiscoveryStrategy::Quick);
    const std::string told = discover();
    discovery_setStrategy(DiscoveryStrategy::Thorough);
    EXPECT_EQ(told, "4 devices found.");
    EXPECT_EQ(serviceWindow_list()->rows, 4);
    EXPECT_EQ(rowOf(rowOfUid("0C0A0002"))[1], "converter");
    auto seen = [&](const std::string& start) {
        return std::any_of(progressTexts.begin(), progressTexts.end(),
                           [&](const std::string& t) { return t.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(seen("Discovery: 1 device found, ")) << progressTexts.size();
    EXPECT_TRUE(seen("Discovery: 3 devices found, "));
    EXPECT_TRUE(seen("Reading setups: "));
    EXPECT_EQ(progressTexts.back(), "");
    EXPECT_FALSE(setupShownWhileSearching);
}

TEST_F(DeviceWindow, ButtonsThatNeedADeviceWaitForARow)
{
    EXPECT_FALSE(sensitive("Randomize all DALI")) << "no converter listed yet";
    discover();
    for (const char* label : {"Setup device", "DALI list", "Patch setup", "Identify"}) {
        EXPECT_FALSE(sensitive(label)) << label;
    }
    for (const char* label : {"Discovery", "Read all setup", "Randomize all DALI"}) {
        EXPECT_TRUE(sensitive(label)) << label;
    }
    select("0C0A0001");
    EXPECT_EQ(selected_dev.load(), 0x0C0A0001);
    for (const char* label : {"Setup device", "DALI list", "Patch setup", "Identify"}) {
        EXPECT_TRUE(sensitive(label)) << label;
    }
    const std::vector<std::string> faults = layoutFaults(win);
    EXPECT_TRUE(faults.empty()) << faultText(faults);
    GtkCList* list = serviceWindow_list();
    for (int c = 0; c < DEVICE_LIST_COLUMNS; ++c) {
        EXPECT_GE(list->column[c].width, gtk_clist_optimal_column_width(list, c)) << "column " << c;
    }
    screenshotIfAsked(win, "device-window");
    gtk_clist_unselect_all(serviceWindow_list());
    EXPECT_EQ(selected_dev.load(), -1);
}

TEST_F(DeviceWindow, DaliListOpensTheDaliWindowOfTheSelectedConverter)
{
    discover();
    select("0C0A0002");
    std::string title;
    int rows = -1;
    DialogAnswer answer(GTK_TYPE_DIALOG, [&](GtkWidget* w) {
        title = gtk_window_get_title(GTK_WINDOW(w));
        flushEvents();
        std::vector<GtkWidget*> lists = widgetsOf(w, GTK_TYPE_CLIST);
        if (lists.empty() || GTK_CLIST(lists[0])->rows == 0) {
            return false;  // the list fills at the window's first refresh
        }
        rows = GTK_CLIST(lists[0])->rows;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, "DALI list")));
    EXPECT_TRUE(answer.done());
    EXPECT_EQ(title, "DALI 0C0A0002");
    EXPECT_EQ(rows, 6);
}

TEST_F(DeviceWindow, PatchSetupOpensThePatchDialogOfTheSelectedConverter)
{
    discover();
    select("0C0A0001");
    std::string title;
    std::vector<std::string> faults;
    DialogAnswer answer(GTK_TYPE_DIALOG, [&](GtkWidget* w) {
        title = gtk_window_get_title(GTK_WINDOW(w));
        faults = layoutFaults(w);
        screenshotIfAsked(w, "patch-dialog");
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, "Patch setup")));
    EXPECT_TRUE(answer.done());
    EXPECT_EQ(title, "Setup patch 0C0A0001");
    EXPECT_TRUE(faults.empty()) << faultText(faults);
}

// The setup dialog's widgets in the order they stand: the entries, the loss
// of DMX combo box, the patch enable check box.
struct SetupWidgets {
    std::vector<GtkEntry*> entries;  // addr, display 1 and 2, limit 1 and 2
    GtkComboBox* loss = nullptr;
    GtkToggleButton* patch = nullptr;
};

SetupWidgets setupWidgetsOf(GtkWidget* dialog)
{
    SetupWidgets w;
    for (GtkWidget* e : widgetsOf(dialog, GTK_TYPE_ENTRY)) {
        w.entries.push_back(GTK_ENTRY(e));
    }
    w.loss = GTK_COMBO_BOX(widgetsOf(dialog, GTK_TYPE_COMBO_BOX).at(0));
    w.patch = GTK_TOGGLE_BUTTON(widgetsOf(dialog, GTK_TYPE_CHECK_BUTTON).at(0));
    return w;
}

// The texts of a combo box's items.
std::vector<std::string> itemsOf(GtkComboBox* combo)
{
    std::vector<std::string> items;
    GtkTreeModel* model = gtk_combo_box_get_model(combo);
    GtkTreeIter it;
    for (bool more = gtk_tree_model_get_iter_first(model, &it); more; more = gtk_tree_model_iter_next(model, &it)) {
        gchar* text = nullptr;
        gtk_tree_model_get(model, &it, 0, &text, -1);
        items.emplace_back(text ? text : "");
        g_free(text);
    }
    return items;
}

bool isSetupDialog(GtkWidget* w)
{
    return g_str_has_prefix(gtk_window_get_title(GTK_WINDOW(w)), "Setup device");
}

// The state.txt line of the device.
std::string stateOf(const std::string& uid)
{
    for (const std::string& line : sim_stateLines()) {
        if (line.rfind("uid=" + uid + " ", 0) == 0) {
            return line;
        }
    }
    return "(none)";
}

TEST_F(DeviceWindow, SetupDeviceWritesTheEditedItemsAndReadsThemBack)
{
    discover();
    select("0C0A0002");
    std::vector<std::string> faults, lossItems;
    int lossShown = -1;
    bool patchShown = true;
    DialogAnswer answer(GTK_TYPE_DIALOG, [&](GtkWidget* w) {
        if (!isSetupDialog(w)) {
            return false;
        }
        faults = layoutFaults(w);
        screenshotIfAsked(w, "setup-dialog");
        SetupWidgets s = setupWidgetsOf(w);
        EXPECT_EQ(s.entries.size(), static_cast<size_t>(SETUP_DIALOG_ENTRIES));
        EXPECT_STREQ(gtk_entry_get_text(s.entries.at(0)), "40");
        lossItems = itemsOf(s.loss);
        lossShown = gtk_combo_box_get_active(s.loss);
        patchShown = gtk_toggle_button_get_active(s.patch);
        clearEntry(s.entries.at(0));
        typeInto(s.entries.at(0), "77");
        typeInto(s.entries.at(4), "9");  // limit 2: "0" becomes "09"
        gtk_combo_box_set_active(s.loss, 2);
        gtk_toggle_button_set_active(s.patch, TRUE);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        return true;
    });
    const SeenBox box = clickAndReadTheBox("Setup device");
    EXPECT_TRUE(answer.done());
    EXPECT_TRUE(faults.empty()) << faultText(faults);
    EXPECT_EQ(lossItems, (std::vector<std::string>{"0 (HOLD)", "1 (to 0%)", "2 (to 100%)"}));
    EXPECT_EQ(lossShown, 0);
    EXPECT_FALSE(patchShown);
    EXPECT_EQ(box.text, "Setup of 0C0A0002 written and read back.");
    EXPECT_EQ(rowOf(rowOfUid("0C0A0002"))[2], "77");
    const std::string state = stateOf("0C0A0002");
    for (const char* item : {" addr=77 ", " loss=2 ", " limit=0,9 ", " patchen=1 "}) {
        EXPECT_NE(state.find(item), std::string::npos) << item << " in " << state;
    }
}

// A device's loss of DMX without a name is offered as its number, and a patch
// enable other than 0 and 1 is kept unless the user sets the box.
TEST_F(DeviceWindow, SetupDialogKeepsValuesItCannotName)
{
    ASSERT_TRUE(sim_configure("shutter uid=00000102 addr=2 loss=7\n"));
    discover();
    select("00000102");
    std::vector<std::string> lossItems;
    int lossShown = -1;
    DialogAnswer answer(GTK_TYPE_DIALOG, [&](GtkWidget* w) {
        if (!isSetupDialog(w)) {
            return false;
        }
        SetupWidgets s = setupWidgetsOf(w);
        lossItems = itemsOf(s.loss);
        lossShown = gtk_combo_box_get_active(s.loss);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        return true;
    });
    const SeenBox box = clickAndReadTheBox("Setup device");
    EXPECT_EQ(lossItems, (std::vector<std::string>{"0 (HOLD)", "1 (to 0%)", "2 (to 100%)", "7"}));
    EXPECT_EQ(lossShown, 3);
    EXPECT_NE(stateOf("00000102").find(" loss=7 "), std::string::npos) << stateOf("00000102");
}

// A value out of range stays as typed and turns red; OK names it in a box
// over the dialog, which stays open, and nothing is written.
TEST_F(DeviceWindow, SetupDialogRefusesValuesOutOfRangeVisibly)
{
    discover();
    select("00000102");
    const std::string before = stateOf("00000102");
    const struct {
        int entry;
        const char* typed;
        const char* line;
    } cases[] = {{0, "600", " DMX address: 600 (1 to 512)\n"}, {0, "0", " DMX address: 0 (1 to 512)\n"},
                 {3, "256", " Limit 1: 256 (0 to 255)\n"}, {1, "x", " Display 1: x (0 to 255)\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        bool red = false;
        DialogAnswer edit(GTK_TYPE_DIALOG, [&](GtkWidget* w) {
            if (!isSetupDialog(w)) {
                return false;
            }
            GtkEntry* e = setupWidgetsOf(w).entries.at(c.entry);
            clearEntry(e);
            typeInto(e, c.typed);
            red = gtk_widget_get_style(GTK_WIDGET(e))->base[GTK_STATE_NORMAL].green < 0xA000;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
            return true;
        });
        SeenBox box;
        DialogAnswer told(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
        std::string shownAgain;
        DialogAnswer cancel(GTK_TYPE_DIALOG, [&](GtkWidget* w) {
            if (!told.done() || !isSetupDialog(w)) {
                return false;
            }
            shownAgain = gtk_entry_get_text(setupWidgetsOf(w).entries.at(c.entry));
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
            return true;
        });
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, "Setup device")));
        EXPECT_TRUE(cancel.done());
        EXPECT_TRUE(red);
        EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
        EXPECT_EQ(box.text, std::string("Out of range: correct these items or empty them (an empty item keeps the "
                                        "device's value).\n") +
                                c.line);
        EXPECT_EQ(shownAgain, c.typed);
        EXPECT_EQ(stateOf("00000102"), before);
    }
}

// "Randomize all DALI" waits for a converter in the list and asks first; only
// yes tells the converters.
TEST_F(DeviceWindow, RandomizeAllDaliAsksFirst)
{
    discover();
    const std::vector<std::string> before = sim_stateLines();
    const struct {
        int answer;
        bool randomized;
    } cases[] = {{GTK_RESPONSE_NO, false}, {GTK_RESPONSE_DELETE_EVENT, false}, {GTK_RESPONSE_YES, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::string question;
        DialogAnswer asked(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget* box) {
            gchar* text = nullptr;
            g_object_get(box, "text", &text, nullptr);
            question = text ? text : "";
            g_free(text);
            gtk_dialog_response(GTK_DIALOG(box), c.answer);
            return true;
        });
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, "Randomize all DALI")));
        EXPECT_TRUE(asked.done());
        EXPECT_EQ(question, "This gives every DALI lamp of 2 converters a new long address. Go on?");
        EXPECT_EQ(sim_stateLines() != before, c.randomized);
    }
    std::string lamps;
    for (const std::string& line : sim_stateLines()) {
        lamps += line.rfind("lamp ", 0) == 0 ? line + "\n" : "";
    }
    for (const std::string& line : before) {
        if (line.rfind("lamp ", 0) == 0) {
            EXPECT_EQ(lamps.find(line.substr(line.find(" long="), 14)), std::string::npos) << "kept: " << line;
        }
    }
}

TEST_F(DeviceWindow, RandomizeAllDaliWaitsForAConverterInTheList)
{
    ASSERT_TRUE(sim_configure("shutter uid=00000101 addr=1\n"));
    discover();
    EXPECT_EQ(serviceWindow_list()->rows, 1);
    EXPECT_FALSE(sensitive("Randomize all DALI"));
    EXPECT_TRUE(sensitive("Read all setup"));
}

// A device that reports only its address and version: the dialog writes the
// address and what the user changed, nothing it would take from a zero
// record. A changed item the device does not report is written only when the
// user says so, knowing that the other half of its pair is what the dialog
// showed, and is then told as not confirmed.
TEST_F(DeviceWindow, SetupDeviceLeavesAloneWhatTheDeviceDoesNotReport)
{
    ASSERT_TRUE(sim_configure("shutter uid=00000103 addr=3 loss=2 display=3,4 limit=5,6 report=14,160\n"));
    const struct {
        int entry;
        const char* typed;
        GtkResponseType answer;  // to the question; 0: none asked
        const char* told;        // the box afterwards; "" none
        const char* state;
    } edits[] = {
        {0, "33", GtkResponseType(0), "Setup of 00000103 written and read back.",
         " addr=33 level=- dmx=- levels=0 bad=0 loss=2 display=3,4 limit=5,6 "},
        {3, "7", GTK_RESPONSE_NO, "", " addr=33 level=- dmx=- levels=0 bad=0 loss=2 display=3,4 limit=5,6 "},
        {3, "7", GTK_RESPONSE_YES, "00000103 does not report limit: written, but not confirmed",
         " addr=33 level=- dmx=- levels=0 bad=0 loss=2 display=3,4 limit=7,0 "},
    };
    discover();
    select("00000103");
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.typed);
        DialogAnswer answer(GTK_TYPE_DIALOG, [&](GtkWidget* w) {
            if (!g_str_has_prefix(gtk_window_get_title(GTK_WINDOW(w)), "Setup device")) {
                return false;
            }
            GtkEntry* entry = GTK_ENTRY(widgetsOf(w, GTK_TYPE_ENTRY).at(static_cast<size_t>(edit.entry)));
            clearEntry(entry);
            typeInto(entry, edit.typed);
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
            return true;
        });
        std::string question;
        DialogAnswer asked(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget* w) {
            GtkMessageType type;
            gchar* text = nullptr;
            g_object_get(w, "message-type", &type, "text", &text, nullptr);
            question = text ? text : "";
            g_free(text);
            if (type != GTK_MESSAGE_QUESTION) {
                return false;
            }
            gtk_dialog_response(GTK_DIALOG(w), edit.answer);
            return true;
        });
        SeenBox box;
        DialogAnswer told(GTK_TYPE_MESSAGE_DIALOG, [&](GtkWidget* w) {
            GtkMessageType type;
            g_object_get(w, "message-type", &type, nullptr);
            return type != GTK_MESSAGE_QUESTION && dismissBox(box)(w);
        });
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, "Setup device")));
        for (int i = 0; i < 100 && *edit.told && !told.done(); ++i) {
            serviceWindow_tick(nullptr);
            flushEvents();
        }
        EXPECT_TRUE(answer.done());
        EXPECT_EQ(asked.done(), edit.answer != 0);
        if (edit.answer != 0) {
            EXPECT_EQ(question, "00000103 does not report limit: the dialog showed no value of the device for it. "
                                "Write limit=7,0 all the same? It cannot be read back.");
        }
        EXPECT_EQ(box.text.substr(0, std::strlen(edit.told)), edit.told);
        EXPECT_EQ(box.text.empty(), *edit.told == '\0') << box.text;
        EXPECT_NE(stateOf("00000103").find(edit.state), std::string::npos) << stateOf("00000103");
    }
}

TEST_F(DeviceWindow, IdentifyTellsWhetherTheDeviceAnswered)
{
    discover();
    select("0C0A0001");
    const SeenBox box = clickAndReadTheBox("Identify");
    EXPECT_EQ(box.type, GTK_MESSAGE_INFO);
    EXPECT_EQ(box.text, "0C0A0001 identifies itself.");
}

// The service program's window in a process of its own, on the default
// simulated line: "Discovery" is clicked, its count dismissed, and the window
// closed as the window manager would.
gboolean driveServiceWindow(gpointer)
{
    static std::unique_ptr<DialogAnswer> count;
    static SeenBox seen;
    if (!window || !gtk_widget_get_realized(window)) {
        return TRUE;
    }
    if (!count) {
        count = std::make_unique<DialogAnswer>(GTK_TYPE_MESSAGE_DIALOG, dismissBox(seen));
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(window, "Discovery")));
        return TRUE;
    }
    if (!count->done() || thrDisc.load() != 0) {
        return TRUE;
    }
    closeAsTheWindowManagerWould(window);
    return FALSE;
}

void runServiceWindow(const std::string& dir, bool verbose)
{
    if (chdir(dir.c_str()) != 0 || !freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) {
        std::_Exit(3);
    }
    g_timeout_add(20, driveServiceWindow, nullptr);
    std::vector<std::string> args = {"obscuron-service", "window"};
    if (verbose) {
        args.insert(args.begin() + 1, "--verbose");
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int status = service_main(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// The folder of the program's run: made by the test, and found again through
// the environment by the process that runs the program.
const char* const runDirVariable = "OBSCURON_SERVICE_WINDOW_TEST_RUN_DIR";

// Runs the program's window as above and checks where the library's
// diagnostic lines (and what the window shows in its boxes, printed as INFO
// lines) went: nowhere without --verbose, to standard error with it; never
// to standard output. One run a test: the death test runs the test again.
void expectLibraryLinesOnlyWith(bool verbose)
{
    setenv("OBSCURON_CLOCK", "virtual", 1);
    const std::unique_ptr<TempDir> made =
        runInOwnProcess(runDirVariable, [verbose](const std::string& dir) { runServiceWindow(dir, verbose); });
    ASSERT_TRUE(made);
    const std::string out = made->read("out.txt");
    const std::string err = made->read("err.txt");
    for (const char* line : {"app_setup_parse", "app_discovery_parse", "INFO: 3 devices found."}) {
        EXPECT_EQ(out.find(line), std::string::npos) << line << " in standard output:\n" << out;
        EXPECT_EQ(err.find(line) != std::string::npos, verbose) << line << " in standard error:\n" << err;
    }
    EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err;
}

TEST(ServiceWindowDeathTest, LibraryLinesStayOffTheTerminal)
{
    expectLibraryLinesOnlyWith(false);
}

TEST(ServiceWindowDeathTest, LibraryLinesShowWithVerboseOnStandardError)
{
    expectLibraryLinesOnlyWith(true);
}

}  // namespace

namespace {

// Runs one tick of the device window's timer; the message box it showed
// (dismissed with OK), no text when none.
SeenBox boxAtWindowTick()
{
    SeenBox box;
    DialogAnswer answer(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
    serviceWindow_tick(nullptr);
    return box;
}

// A discovery on a missing or pulled cable says so instead of a count.
TEST_F(DeviceWindow, DiscoveryOnAMissingOrPulledCableTellsTheCableFault)
{
    struct Case {
        std::string line;
        const char* message;
    } cases[] = {
        {"cables 0\n", "Cable 0 cannot be opened: the discovery stopped. Is it plugged in?"},
        {std::string(commissioningLine) + "unplug after=30\n",
         "Cable 0 failed: the discovery stopped. Is it still plugged in?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(sim_configure(c.line));
        testing::internal::CaptureStderr();
        EXPECT_EQ(discover(false), c.message);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(boxAtWindowTick().text, "") << "one box for the fault";
        EXPECT_EQ(serviceWindow_list()->rows, 0);
    }
}

// The actions on the selected converter end at the first cable fault, within
// moments of the line's time, and say what they could not do; none opens its
// window.
TEST_F(DeviceWindow, ActionsOnAMissingOrPulledCableEndAtOnceAndSaySo)
{
    struct Case {
        const char* label;
        const char* line;
        const char* message;
    } cases[] = {
        {"DALI list", "unplug after=1\n", "Cable 0 failed: the DALI list was not read. Is it still plugged in?"},
        {"DALI list", "unplug open=1\n", "Cable 0 cannot be opened: the DALI list was not read. Is it plugged in?"},
        {"Identify", "cables 0\n", "Cable 0 cannot be opened: the identify request did not go out. Is it plugged in?"},
        {"Read all setup", "unplug after=1\n", "Cable 0 failed: the setup was not read. Is it still plugged in?"},
        {"Setup device", "unplug after=1\n", "Cable 0 failed: the setup was not read. Is it still plugged in?"},
    };
    discover();
    select("0C0A0002");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ", " + c.line);
        ASSERT_TRUE(sim_configure(std::string(commissioningLine) + c.line));
        bool opened = false;
        DialogAnswer window(GTK_TYPE_DIALOG, [&](GtkWidget* w) {
            if (GTK_IS_MESSAGE_DIALOG(w)) {
                return false;
            }
            opened = true;
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
            return true;
        });
        testing::internal::CaptureStderr();
        const int64_t start = os_counter();
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, c.label)));
        const int64_t spent = os_counter() - start;
        testing::internal::GetCapturedStderr();
        EXPECT_LT(spent, os_counterFrequency()) << "within a second of the line's time";
        EXPECT_FALSE(opened);
        const SeenBox box = boxAtWindowTick();
        EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(boxAtWindowTick().text, "") << "one box for the fault";
    }
}

}  // namespace
