// The service program's device window, driven through its own widgets on the
// simulated line: a discovery fills the list, a row selects its device, and
// the buttons that need one open their windows for it.
#include <cstdlib>
#include <memory>

#include "devices/devices.h"
#include "devices/discovery_job.h"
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
    // count has been shown; the count's text.
    std::string discover()
    {
        SeenBox box;
        DialogAnswer answer(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
        gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, "Discovery")));
        serviceWindow_tick(nullptr);
        EXPECT_FALSE(gtk_widget_get_sensitive(buttonLabelled(win, "Read all setup"))) << "locked while it runs";
        for (int i = 0; i < 100000 && (thrDisc.load() != 0 || !answer.done()); ++i) {
            serviceWindow_tick(nullptr);
            flushEvents();
            mySleep(20);
        }
        serviceWindow_tick(nullptr);
        return box.text;
    }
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
