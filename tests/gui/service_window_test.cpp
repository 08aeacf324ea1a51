// The service program's device window, driven through its own widgets on the
// simulated line: a discovery fills the list, a row selects its device, and
// the buttons that need one open their windows for it.
#include <cstdlib>

#include "devices/devices.h"
#include "devices/discovery_job.h"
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
