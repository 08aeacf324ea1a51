// The main window: its layout, the 100 ms timer that shows progress and
// messages and locks the main buttons while a job runs, and closing it.
#include <cstdio>
#include <memory>

#include "main_entry.h"
#include "support/run_program.h"
#include "window_driver.h"

namespace {

std::vector<std::string> labelTexts(GtkWidget* root, GType type)
{
    std::vector<std::string> texts;
    for (GtkWidget* w : widgetsOf(root, type)) {
        texts.push_back(type == GTK_TYPE_LABEL ? gtk_label_get_text(GTK_LABEL(w))
                                               : gtk_button_get_label(GTK_BUTTON(w)));
    }
    return texts;
}

TEST_F(WindowTest, ShowsTitleIconPanelButtonsAndBar)
{
    GtkWidget* w = testWindow();
    EXPECT_EQ(w, window);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "REZ Azoraza Dizevov 1.1.");
    EXPECT_NE(gtk_window_get_icon(GTK_WINDOW(w)), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(w));
    std::vector<GtkWidget*> frames = widgetsOf(w, GTK_TYPE_FRAME);
    ASSERT_EQ(frames.size(), 2u);  // the upper panel, and the shutter setup inside it
    EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(frames[1])), "DMX shutter setup");
    EXPECT_EQ(labelTexts(frames[1], GTK_TYPE_BUTTON), std::vector<std::string>{"Send"});
    EXPECT_EQ(labelTexts(frames[1], GTK_TYPE_LABEL),
              (std::vector<std::string>{"Address [1..512]:", "Value [0..255]:", "Send", "DMX shutter setup"}));
    EXPECT_STREQ(gtk_entry_get_text(addressEntry()), "1");
    EXPECT_STREQ(gtk_entry_get_text(levelEntry()), "0");
    EXPECT_EQ(gtk_entry_get_max_length(addressEntry()), 255);
    EXPECT_EQ(gtk_entry_get_max_length(levelEntry()), 3);
    EXPECT_EQ(labelTexts(frames[0], GTK_TYPE_BUTTON),
              (std::vector<std::string>{"Send", "Send 0", "Send 255", "Update FW", "DMX"}));
    EXPECT_EQ(getButtonSet0(), getButtonSet0());  // one widget, built once
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(progressBarOf())));
    const std::vector<std::string> faults = layoutFaults(w);
    EXPECT_TRUE(faults.empty()) << faultText(faults);
    screenshotIfAsked(w, "main-window");
}

TEST_F(WindowTest, StartsWithAnEmptyBarAndSensitiveButtons)
{
    EXPECT_EQ(gtk_progress_bar_get_fraction(progressBarOf()), 0.0);
    EXPECT_EQ(sensitiveButtons(), 5);
}

TEST_F(WindowTest, BarShowsStepsDoneOfTotal)
{
    struct Case {
        int done, total;
        double fraction;
    } cases[] = {{0, 10, 0.0}, {3, 10, 0.3}, {9, 10, 0.9}, {10, 10, 1.0}, {12, 10, 1.0},
                 {0, 0, 1.0},  {5, -1, 1.0}, {0, 100, 0.0}};
    for (const Case& c : cases) {
        pStatusSt = c.done;
        pStatusTop = c.total;
        progress(nullptr);
        EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(progressBarOf()), c.fraction) << c.done << "/" << c.total;
    }
}

TEST_F(WindowTest, AnyLockBitMakesTheButtonsInsensitive)
{
    struct Step {
        void (*change)(int);
        int bits;
        int sensitive;
    } steps[] = {{setLock, LOCK_TRANSFER, 0}, {setLock, LOCK_DISCOVERY, 0}, {remLock, LOCK_TRANSFER, 0},
                 {remLock, LOCK_DISCOVERY, 5}, {setLock, LOCK_DISCOVERY, 0}, {remLock, LOCK_DISCOVERY, 5}};
    for (const Step& s : steps) {
        s.change(s.bits);
        progress(nullptr);
        EXPECT_EQ(sensitiveButtons(), s.sensitive) << "lock " << lockComponents;
    }
}

TEST_F(WindowTest, TimerShowsMessagesPostedOnTheWindowThreadInTurn)
{
    messageError("first, an error");  // neither post may wait: this is the window's thread
    messageInfo("then 100% information");
    std::vector<SeenBox> seen(2);
    DialogAnswer first(GTK_TYPE_MESSAGE_DIALOG, dismissBox(seen[0]));
    ASSERT_TRUE(runLoopUntil([&] { return first.done(); }));
    DialogAnswer second(GTK_TYPE_MESSAGE_DIALOG, dismissBox(seen[1]));
    ASSERT_TRUE(runLoopUntil([&] { return second.done(); }));
    EXPECT_EQ(seen[0].type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(seen[0].text, "first, an error");
    EXPECT_EQ(seen[1].type, GTK_MESSAGE_INFO);
    EXPECT_EQ(seen[1].text, "then 100% information");
    char text[MESSAGE_SIZE];
    EXPECT_EQ(gui_state_takeMessage(text, sizeof text), MSG_NONE);
}

// The whole program in a process of its own, started without "-s" in a folder
// without the icon; the window is closed as soon as it shows.
void runProgramAndCloseWindow(const std::string& dir)
{
    if (chdir(dir.c_str()) != 0 || !freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) {
        std::_Exit(3);
    }
    g_timeout_add(20, [](gpointer) -> gboolean {
        if (!window || !gtk_widget_get_realized(window)) {
            return TRUE;
        }
        closeAsTheWindowManagerWould(window);
        return FALSE;
    }, nullptr);
    char name[] = "obscuron";
    char* argv[] = {name, nullptr};
    int status = obscuron_main(1, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

// The folder of the program's run: made by the test, and found again through
// the environment by the process that runs the program.
const char* const runDirVariable = "OBSCURON_WINDOW_TEST_RUN_DIR";

TEST(MainWindowDeathTest, ClosingTheWindowEndsTheProgram)
{
    const std::unique_ptr<TempDir> made = runInOwnProcess(runDirVariable, runProgramAndCloseWindow);
    ASSERT_TRUE(made);
    std::string out = made->read("out.txt");
    std::string err = made->read("err.txt");
    EXPECT_EQ(out.rfind("Obscuron controller\n", 0), 0u) << out;
    size_t destroyed = out.find("\nDestroy mainWin\n");
    ASSERT_NE(destroyed, std::string::npos) << out;
    EXPECT_EQ(out.substr(destroyed), "\nDestroy mainWin\n\n\nEXIT\n");
    // The missing icon is reported; nothing else of the toolkit complains.
    EXPECT_NE(err.find("tavrel.png"), std::string::npos) << "stderr: " << err << "\nstdout: " << out;
    EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err;
    EXPECT_EQ(err.find("Gtk-WARNING"), std::string::npos) << err;
}

}  // namespace

// Under LeakSanitizer: the toolkit's font and icon caches live until the
// process ends and are never given back; they are not leaks of this program.
// The toolkit's libraries keep no frame pointers, so whole stacks are taken to
// tell its allocations from the program's.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:gtk_icon_info_load_icon\n";
}
