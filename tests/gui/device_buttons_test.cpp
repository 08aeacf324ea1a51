// The device-command buttons, driven through their own widgets: the
// discovery job they start, with its count shown in a box, and "Read all
// setup" with its report of the devices that did not answer.
#include <cstring>
#include <sstream>

#include "devices/app_setup.h"
#include "devices/devices.h"
#include "devices/discovery_job.h"
#include "window_driver.h"

namespace {

// Pairs each button getter with the exact label its button must show, so one table drives both the
// label check and the enable sweep below.
struct Built {
    GtkWidget* (*get)();
    const char* label;
};

const Built deviceButtons[] = {
    {getButtonDiscovery, "Discovery"},
    {getButtonRead, "Read all setup"},
    {getButtonEdit, "Setup device"},
    {getButtonDali, "DALI list"},
    {getButtonRandomize, "Randomize all DALI"},
};

TEST_F(WindowTest, DeviceButtonsAreBuiltOnceWithTheirLabels)
{
    // Each getter is called twice: the second call must return the same widget, so a getter does
    // not build a new button once one exists.
    for (const Built& b : deviceButtons) {
        GtkWidget* button = b.get();
        EXPECT_EQ(b.get(), button) << b.label;
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), b.label);
    }
    // Disables then enables every button in turn; ending on TRUE leaves them all sensitive when
    // the test ends.
    for (gboolean enable : {gboolean{FALSE}, gboolean{TRUE}}) {
        deviceButtonsEnable(enable);
        for (const Built& b : deviceButtons) {
            EXPECT_EQ(gtk_widget_get_sensitive(b.get()), enable) << b.label;
        }
    }
}

TEST_F(WindowTest, DestroyedDeviceButtonIsBuiltAgain)
{
    // The button is placed in a throwaway toplevel and destroyed along with it, so the next
    // getButtonEdit call must hand out a new live button with the same label instead of the
    // destroyed pointer.
    GtkWidget* holder = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* first = getButtonEdit();
    gtk_container_add(GTK_CONTAINER(holder), first);
    gtk_widget_destroy(holder);
    GtkWidget* again = getButtonEdit();
    ASSERT_TRUE(GTK_IS_BUTTON(again));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(again)), "Setup device");
}

class DeviceButtons : public WindowTest {
protected:
    void SetUp() override
    {
        // The device table is emptied so each test starts with no known devices, and stdout is
        // captured to keep the jobs' printing out of the test log.
        WindowTest::SetUp();
        dev_removeAll();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        // Ends the capture begun in SetUp and drops the text, then empties the table again for the
        // next test.
        testing::internal::GetCapturedStdout();
        dev_removeAll();
    }
};

TEST_F(DeviceButtons, DiscoveryFindsTheShuttersAndShowsTheirCount)
{
    // The answer dismisses the result box and records its type and text in box.
    SeenBox box;
    DialogAnswer answer(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
    gtk_button_clicked(GTK_BUTTON(getButtonDiscovery()));
    // Right after the click, thrDisc holds 0xFF while the discovery job runs.
    EXPECT_EQ(thrDisc.load(), 0xFF);
    // One timer tick is needed before the lock shows: after it, no main button is sensitive.
    progress(nullptr);
    EXPECT_EQ(sensitiveButtons(), 0) << "the job locks the main buttons";
    // Ticks, flushes events and sleeps 20 ms per round, for at most 100000 rounds, until the job
    // has cleared thrDisc and the result box has been answered.
    for (int i = 0; i < 100000 && (thrDisc.load() != 0 || !answer.done()); ++i) {
        progress(nullptr);
        flushEvents();
        mySleep(20);
    }
    ASSERT_TRUE(answer.done());
    EXPECT_EQ(box.type, GTK_MESSAGE_INFO);
    EXPECT_EQ(box.text, "4 devices found.");
    // A further tick after the box makes all five buttons sensitive again.
    progress(nullptr);
    EXPECT_EQ(sensitiveButtons(), 5);
    uint32_t uids[DEV_TABLE_SIZE];
    // The table must hold four devices after discovery, and the one with uid 0x109 must have
    // address 9.
    ASSERT_EQ(dev_uids(uids, DEV_TABLE_SIZE), 4);
    EXPECT_EQ(getDevUID(0x109)->addr, 9);
}

TEST_F(DeviceButtons, ReadAllSetupShowsTheSilentDevices)
{
    // Two shutters are configured, 105 marked silent; both are added to the table so "Read all
    // setup" asks each of them, and only 105 should be listed as not responding.
    ASSERT_TRUE(sim_configure("shutter uid=00000101 addr=1\nshutter uid=00000105 addr=5 silent\n"));
    for (uint32_t uid : {0x101u, 0x105u}) {
        addDevUID(uid);
    }
    gtk_button_clicked(GTK_BUTTON(getButtonRead()));
    const SeenBox box = boxAtNextTick();
    EXPECT_EQ(box.type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(box.text, "Read setup:\n Device(s) not responding:\n 105\n");
}

// Same uid as the first converter in twoConverters, which has address 20; the second has address
// 40 and dali=2.
constexpr uint32_t CONVERTER = 0x0C0A0001;
const char* const twoConverters = "converter uid=0C0A0001 addr=20\nconverter uid=0C0A0002 addr=40 dali=2\n";

// The long address of every lamp in state.txt, as "converter/index=long".
std::vector<std::string> lampLongs()
{
    std::vector<std::string> out;
    for (const std::string& line : sim_stateLines()) {
        // rfind with start 0 is a prefix test, so only lines that begin with "lamp " count.
        if (line.rfind("lamp ", 0) != 0) {
            continue;
        }
        std::istringstream words(line);
        std::string word, conv, idx, longAddr;
        // The words may come in any order; a missing field leaves its part empty. For example,
        // "lamp conv=0C0A0001 idx=3 long=ABC" yields "0C0A0001/3=ABC".
        while (words >> word) {
            if (word.rfind("conv=", 0) == 0) {
                conv = word.substr(5);
            } else if (word.rfind("idx=", 0) == 0) {
                idx = word.substr(4);
            } else if (word.rfind("long=", 0) == 0) {
                longAddr = word.substr(5);
            }
        }
        out.push_back(conv + "/" + idx + "=" + longAddr);
    }
    return out;
}

// DALI requests to every converter (FFFFFFFF) with this operation.
int daliRequestsToAll(uint8_t operation)
{
    int n = 0;
    for (const TxFrame& f : txFrames()) {
        const std::vector<uint8_t>& b = f.bytes;
        // A frame counts only if it has 23 bytes, byte 3 is 0xFD, bytes 4 to 7 are all 0xFF, and
        // its last four bytes (19 to 22) are 3, 0x30, 1 and the operation.
        n += b.size() == 23 && b[3] == 0xFD && b[4] == 0xFF && b[5] == 0xFF && b[6] == 0xFF && b[7] == 0xFF &&
             std::vector<uint8_t>(b.begin() + 19, b.end()) == std::vector<uint8_t>{3, 0x30, 1, operation};
    }
    return n;
}

class DaliButtons : public DeviceButtons {
protected:
    void SetUp() override
    {
        DeviceButtons::SetUp();
        // Every DALI test starts from the two converters; a failed configure stops the test before
        // its body runs.
        ASSERT_TRUE(sim_configure(twoConverters));
    }
    void TearDown() override
    {
        // Clears the selection to -1 and drops any lock that a test set, so neither carries over
        // into later tests.
        selected_dev = -1;
        lockComponents = 0;
        DeviceButtons::TearDown();
    }
};

// The DALI window as "DALI list" opened it.
struct DaliWindowSeen {
    // The defaults tell "never opened" (shown false, rows -1) apart from a window that opened with
    // an empty list.
    bool shown = false;
    GtkWindow* parent = nullptr;
    int rows = -1;
};

TEST_F(DaliButtons, DaliListOpensTheDaliWindowOfTheSelectedConverter)
{
    app_setup_read(CONVERTER);  // known as discovery leaves it
    selected_dev = static_cast<int>(CONVERTER);
    DaliWindowSeen seen;
    // Dialogs with any other title are passed over by returning false. For the converter's window,
    // the handler records its parent, waits for the list, notes the row count and closes it.
    DialogAnswer answer(GTK_TYPE_DIALOG, [&seen](GtkWidget* w) {
        if (std::strcmp(gtk_window_get_title(GTK_WINDOW(w)), "DALI 0C0A0001") != 0) {
            return false;
        }
        seen.shown = true;
        seen.parent = gtk_window_get_transient_for(GTK_WINDOW(w));
        GtkCList* list = GTK_CLIST(widgetsOf(w, GTK_TYPE_CLIST).at(0));
        // Runs the main loop until the list holds four rows; if it never does, rows keeps whatever
        // count the list has.
        runLoopUntil([list] { return list->rows == 4; });
        seen.rows = list->rows;
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        return true;
    });
    // The handler runs within the click, so seen is already filled when the click returns.
    gtk_button_clicked(GTK_BUTTON(getButtonDali()));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.parent, GTK_WINDOW(testWindow()));
    EXPECT_EQ(seen.rows, 4) << "one row per lamp of the converter, read before the window opened";
}

TEST_F(DaliButtons, DaliListDoesNothingWithoutASelectionOrWhileAJobRuns)
{
    const struct {
        const char* what;
        int selected;
        int lock;
    } cases[] = {{"nothing selected", -1, 0}, {"a discovery runs", static_cast<int>(CONVERTER), LOCK_DISCOVERY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        selected_dev = c.selected;
        lockComponents = c.lock;
        // Answers any dialog, so a window that opened by mistake is closed and shows up through
        // done().
        DialogAnswer any(GTK_TYPE_DIALOG, [](GtkWidget* w) {
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
            return true;
        });
        gtk_button_clicked(GTK_BUTTON(getButtonDali()));
        EXPECT_FALSE(any.done());
        // Besides opening no window, the button must put no frame on the line.
        EXPECT_TRUE(txFrames().empty());
    }
}

TEST_F(DaliButtons, RandomizeAndSearchGoToEveryConverter)
{
    const struct {
        const char* what;
        void (*act)();
        uint8_t operation;
        bool newLongs;
    } cases[] = {
        {"Randomize all DALI", [] { gtk_button_clicked(GTK_BUTTON(getButtonRandomize())); }, 1, true},
        {"the DALI search", buttonSearchAction, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is configured afresh, so the second case starts from the same two converters
        // as the first.
        ASSERT_TRUE(sim_configure(twoConverters));
        const std::vector<std::string> before = lampLongs();
        ASSERT_EQ(before.size(), 6u);
        c.act();
        // Each action must send exactly five broadcast requests with its operation.
        EXPECT_EQ(daliRequestsToAll(c.operation), 5) << "sent to all, five times";
        const std::vector<std::string> after = lampLongs();
        ASSERT_EQ(after.size(), before.size());
        // Compares lamp by lamp in state order: randomizing must change every long address, and
        // the search must change none.
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i] != before[i], c.newLongs) << after[i];
        }
    }
}

}  // namespace
