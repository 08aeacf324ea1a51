// A missing or pulled cable in the main window: the level buttons say what
// did not go out, and a fault no action told shows once in a message box.
#include "window_driver.h"

namespace {

// Every message box that shows while it lives is read and dismissed with OK.
class BoxWatch {
public:
    BoxWatch() { source_ = g_timeout_add(10, look, this); }
    ~BoxWatch() { g_source_remove(source_); }
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;
    std::vector<std::string> texts;

private:
    static gboolean look(gpointer p)
    {
        BoxWatch* self = static_cast<BoxWatch*>(p);
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next) {
            GtkWidget* w = GTK_WIDGET(l->data);
            if (GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(w)) {
                SeenBox seen;
                dismissBox(seen)(w);
                self->texts.push_back(seen.text);
            }
        }
        g_list_free(tops);
        return TRUE;
    }
    guint source_ = 0;
};

class CableFaultWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
    }
    std::string err;
};

// Each address gets three level frames, each behind a break: six writes.
TEST_F(CableFaultWindow, LevelButtonsSayWhatDidNotGoOut)
{
    struct Case {
        const char* line;
        GtkWidget* (*button)();
        const char* list;
        size_t frames;  // level frames that reached the line
        const char* message;
    } cases[] = {
        {"unplug after=8\n", getButtonSend, "1,5 9", 3,
         "Cable 0 failed: level 200 did not go out to 5, 9. Is it still plugged in?"},
        {"unplug open=1\n", getButtonSend, "1,5 9", 0,
         "Cable 0 cannot be opened: level 200 did not go out to 1, 5, 9. Is it plugged in?"},
        {"unplug after=13\n", getButtonSend, "5 9", 6,
         ""},
        {"unplug after=1\n", getButtonSet0, "", 0,
         "Cable 0 failed: level 0 did not go out to all shutters. Is it still plugged in?"},
        {"cables 0\n", getButtonSet255, "", 0,
         "Cable 0 cannot be opened: level 255 did not go out to all shutters. Is it plugged in?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(sim_configure(std::string(fourShutters) + c.line));
        gtk_entry_set_text(addressEntry(), c.list);
        gtk_entry_set_text(levelEntry(), "200");
        gtk_button_clicked(GTK_BUTTON(c.button()));
        EXPECT_EQ(ownFrames(0x03).size(), c.frames);
        const SeenBox box = boxAtNextTick();
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.type, *c.message ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER);
        EXPECT_EQ(boxAtNextTick().text, "") << "one box for the fault";
    }
}

// The console writes a frame every 50 ms into a dead cable while it is open:
// one box says so.
TEST_F(CableFaultWindow, AFaultNoActionToldShowsOnceWhateverWentOnFailing)
{
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"unplug after=3\n", "Cable 0 failed: what was being sent did not go out. Is it still plugged in?"},
        {"cables 0\n", "Cable 0 cannot be opened: what was being sent did not go out. Is it plugged in?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(sim_configure(std::string(fourShutters) + c.line));
        BoxWatch boxes;
        int looks = 0;
        // Open long enough for many of the console's frames and of the window's ticks.
        DialogAnswer console(GTK_TYPE_DIALOG, [&](GtkWidget* d) {
            if (std::string(gtk_window_get_title(GTK_WINDOW(d))) != "DMX output" || ++looks < 60) {
                return false;
            }
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
            return true;
        });
        gtk_button_clicked(GTK_BUTTON(getButtonDmxConsole()));
        EXPECT_TRUE(console.done());
        for (int i = 0; i < 3; ++i) {
            progress(nullptr);
            flushEvents();
        }
        EXPECT_EQ(boxes.texts, std::vector<std::string>{c.message});
    }
}

}  // namespace
