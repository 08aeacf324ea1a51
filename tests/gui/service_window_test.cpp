// The service program's device window, driven through its own widgets on the
// simulated line: a discovery fills the list, a row selects its device, and
// the buttons that need one open their windows for it.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "devices/devices.h"
#include "devices/discovery_job.h"
#include "devices/discovery_strategy.h"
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

// Saves the window as a PNG when OBSCURON_TEST_SCREENSHOT names a file (how
// the README's picture is made).
void screenshotIfAsked(GtkWidget* w)
{
    const char* file = std::getenv("OBSCURON_TEST_SCREENSHOT");
    if (!file) {
        return;
    }
    for (int i = 0; i < 20; ++i) {
        flushEvents();
        g_usleep(10000);
    }
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(w), nullptr, 0, 0, 0, 0, a.width,
                                                   a.height);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(gdk_pixbuf_save(shot, file, "png", nullptr, nullptr));
    g_object_unref(shot);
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
    screenshotIfAsked(win);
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
    DialogAnswer answer(GTK_TYPE_DIALOG, [&](GtkWidget* w) {
        title = gtk_window_get_title(GTK_WINDOW(w));
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        return true;
    });
    gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, "Patch setup")));
    EXPECT_TRUE(answer.done());
    EXPECT_EQ(title, "Setup patch 0C0A0001");
}

TEST_F(DeviceWindow, SetupDeviceWritesTheEditedItemsAndReadsThemBack)
{
    discover();
    select("00000102");
    DialogAnswer answer(GTK_TYPE_DIALOG, [&](GtkWidget* w) {
        if (!g_str_has_prefix(gtk_window_get_title(GTK_WINDOW(w)), "Setup device")) {
            return false;
        }
        std::vector<GtkWidget*> entries = widgetsOf(w, GTK_TYPE_ENTRY);
        EXPECT_EQ(entries.size(), static_cast<size_t>(SETUP_DIALOG_ENTRIES));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries.at(0))), "2");
        clearEntry(GTK_ENTRY(entries.at(0)));
        typeInto(GTK_ENTRY(entries.at(0)), "77");
        typeInto(GTK_ENTRY(entries.at(5)), "9");  // limit 2: "0" becomes "09"
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        return true;
    });
    SeenBox box;
    DialogAnswer told(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
    gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, "Setup device")));
    for (int i = 0; i < 100 && !told.done(); ++i) {
        serviceWindow_tick(nullptr);
        flushEvents();
    }
    EXPECT_TRUE(answer.done());
    EXPECT_EQ(box.text, "Setup of 00000102 written and read back.");
    EXPECT_EQ(rowOf(rowOfUid("00000102"))[2], "77");
    bool stored = false;
    for (const std::string& line : sim_stateLines()) {
        stored = stored || (line.rfind("uid=00000102 ", 0) == 0 && line.find(" addr=77 ") != std::string::npos &&
                            line.find(" limit=0,9 ") != std::string::npos);
    }
    EXPECT_TRUE(stored);
}

// The state.txt line of a device.
std::string stateOf(const std::string& uid)
{
    for (const std::string& line : sim_stateLines()) {
        if (line.rfind("uid=" + uid + " ", 0) == 0) {
            return line;
        }
    }
    return "";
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
        {4, "7", GTK_RESPONSE_NO, "", " addr=33 level=- dmx=- levels=0 bad=0 loss=2 display=3,4 limit=5,6 "},
        {4, "7", GTK_RESPONSE_YES, "00000103 does not report limit: written, but not confirmed",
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
    SeenBox box;
    DialogAnswer told(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
    gtk_button_clicked(GTK_BUTTON(buttonLabelled(win, "Identify")));
    for (int i = 0; i < 100 && !told.done(); ++i) {
        serviceWindow_tick(nullptr);
        flushEvents();
    }
    EXPECT_EQ(box.type, GTK_MESSAGE_INFO);
    EXPECT_EQ(box.text, "0C0A0001 identifies itself.");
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
