// Driving the main window in the test process: the window built once on the
// simulated line and the virtual clock, its widgets found by their labels,
// modal boxes answered from the main loop as a user would, and the frames that
// reached the line read back from the line log.
#pragma once

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/timer.h"
#include "gui/buttons.h"
#include "gui/mainWin.h"
#include "platform/ft_backend.h"
#include "platform/os_time.h"
#include "sim/sim.h"
#include "support/line_log.h"
#include "support/run_program.h"

// Xvfb now and then closes a connection it has just accepted, before its
// first answer, when another client connects or leaves at the same moment:
// with two test processes starting side by side, one in a few dozen found no
// display and failed before its first line. Each test process therefore opens
// the display itself, trying again for a while, before anything builds a
// window (the toolkit's own start-up then finds it open).
class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (int attempt = 0; attempt < 100 && !gtk_init_check(nullptr, nullptr); ++attempt) {
            g_usleep(20000);
        }
    }
};
inline ::testing::Environment* const displayEnvironment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

// Shutters at addresses 1, 5, 7 and 9.
inline const char* const fourShutters =
    "shutter uid=00000101 addr=1\n"
    "shutter uid=00000105 addr=5\n"
    "shutter uid=00000107 addr=7\n"
    "shutter uid=00000109 addr=9\n";

// The main window, built on first use from the source folder (where its icon
// lies). The test thread is the window's thread and takes part in the virtual
// clock: the clock moves only while it waits, so a worker's progress is seen
// step by step.
inline GtkWidget* testWindow()
{
    static GtkWidget* built = [] {
        ft_selectBackend("sim");
        os_clockUseVirtual(true);
        EXPECT_EQ(chdir(OBSCURON_SOURCE_DIR), 0);
        return mainWin_build();
    }();
    return built;
}

// Every widget of type `type` inside `root`, in packing order.
inline void collectWidgets(GtkWidget* root, GType type, std::vector<GtkWidget*>& out)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) {
        out.push_back(root);
    }
    if (GTK_IS_CONTAINER(root)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(root));
        for (GList* c = children; c; c = c->next) {
            collectWidgets(GTK_WIDGET(c->data), type, out);
        }
        g_list_free(children);
    }
}

inline std::vector<GtkWidget*> widgetsOf(GtkWidget* root, GType type)
{
    std::vector<GtkWidget*> out;
    collectWidgets(root, type, out);
    return out;
}

// The button under root that carries label; a test failure when none does.
inline GtkWidget* buttonLabelled(GtkWidget* root, const std::string& label)
{
    for (GtkWidget* b : widgetsOf(root, GTK_TYPE_BUTTON)) {
        const gchar* text = gtk_button_get_label(GTK_BUTTON(b));
        if (text && label == text) {
            return b;
        }
    }
    ADD_FAILURE() << "no button " << label;
    return nullptr;
}

// The address list entry and the level entry, in the panel's order.
inline GtkEntry* addressEntry()
{
    return GTK_ENTRY(widgetsOf(testWindow(), GTK_TYPE_ENTRY).at(0));
}
inline GtkEntry* levelEntry()
{
    return GTK_ENTRY(widgetsOf(testWindow(), GTK_TYPE_ENTRY).at(1));
}

// Types text into the entry as a user would: each character inserted at the end.
inline void typeInto(GtkEntry* entry, const char* text)
{
    for (const char* c = text; *c; ++c) {
        gint end = gtk_entry_get_text_length(entry);
        gtk_editable_insert_text(GTK_EDITABLE(entry), c, 1, &end);
    }
}

inline void clearEntry(GtkEntry* entry)
{
    gtk_editable_delete_text(GTK_EDITABLE(entry), 0, -1);
}

inline GtkProgressBar* progressBarOf()
{
    return GTK_PROGRESS_BAR(widgetsOf(getProgressBar(), GTK_TYPE_PROGRESS_BAR).at(0));
}

// The five main buttons, in the order "Send 0", "Send 255", "Update FW", "DMX", "Send".
inline std::vector<GtkWidget*> mainButtons()
{
    return {getButtonSet0(), getButtonSet255(), getButtonUpdateFw(), getButtonDmxConsole(), getButtonSend()};
}

// How many of the five main buttons are sensitive.
inline int sensitiveButtons()
{
    int n = 0;
    for (GtkWidget* b : mainButtons()) {
        n += gtk_widget_get_sensitive(b) ? 1 : 0;
    }
    return n;
}

// Runs the main loop (in real time) until done() holds; false after a
// generous bound, so a missing event fails the test instead of hanging it.
inline bool runLoopUntil(const std::function<bool()>& done)
{
    guint wake = g_timeout_add(5, [](gpointer) -> gboolean { return TRUE; }, nullptr);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            ok = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(wake);
    return ok;
}

// Handles what the main loop has pending without blocking.
inline void flushEvents()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Answers the next dialog of type `type` that shows: act(dialog) is called at
// each look (every 10 ms of the main loop) until it returns true. Only a
// dialog that waits for its answer (modal while gtk_dialog_run runs it) is
// looked at: a dialog shown again after a box over it must not get its answer
// while that box's loop is still ending, where the answer would be lost.
class DialogAnswer {
public:
    DialogAnswer(GType type, std::function<bool(GtkWidget*)> act) : state_(new State{type, std::move(act)})
    {
        state_->source = g_timeout_add(10, look, state_.get());
    }
    ~DialogAnswer()
    {
        if (!state_->done) {
            g_source_remove(state_->source);
        }
    }
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;
    bool done() const { return state_->done; }

private:
    struct State {
        GType type;
        std::function<bool(GtkWidget*)> act;
        guint source = 0;
        bool done = false;
    };
    static gboolean look(gpointer p)
    {
        State* s = static_cast<State*>(p);
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l && !s->done; l = l->next) {
            GtkWidget* w = GTK_WIDGET(l->data);
            if (G_TYPE_CHECK_INSTANCE_TYPE(w, s->type) && gtk_widget_get_visible(w) &&
                gtk_window_get_modal(GTK_WINDOW(w)) && s->act(w)) {
                s->done = true;
            }
        }
        g_list_free(tops);
        return s->done ? FALSE : TRUE;
    }
    std::unique_ptr<State> state_;
};

// A message box as the user saw it.
struct SeenBox {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    std::string text;
};

// Reads the next message box that shows and dismisses it with OK.
inline std::function<bool(GtkWidget*)> dismissBox(SeenBox& seen)
{
    return [&seen](GtkWidget* box) {
        gchar* text = nullptr;
        GtkMessageType type;
        g_object_get(box, "message-type", &type, "text", &text, nullptr);
        seen.type = type;
        seen.text = text ? text : "";
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
        return true;
    };
}

// Runs one tick of the window's timer and returns the message box it showed
// (dismissed with OK); type GTK_MESSAGE_OTHER and no text when it showed none.
inline SeenBox boxAtNextTick()
{
    SeenBox box;
    DialogAnswer answer(GTK_TYPE_MESSAGE_DIALOG, dismissBox(box));
    progress(nullptr);
    return box;
}

// Runs body(folder) in a process of its own, a death test (which starts the
// test anew in that process), on the simulated line, and expects it to exit
// with status 0. The folder is made fresh here and found again by the
// process through the environment variable `variable`. Returns the folder
// with what the process left in it; null in the process itself.
inline std::unique_ptr<TempDir> runInOwnProcess(const char* variable,
                                                const std::function<void(const std::string&)>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<TempDir> made;
    if (!getenv(variable)) {
        made = std::make_unique<TempDir>();
        setenv(variable, made->path().c_str(), 1);
    }
    setenv("OBSCURON_CABLE", "sim", 1);
    EXPECT_EXIT(body(getenv(variable)), testing::ExitedWithCode(0), "");
    unsetenv(variable);
    return made;
}

// Sends the window the event a window manager sends when the user closes it.
inline void closeAsTheWindowManagerWould(GtkWidget* w)
{
    GdkEvent* close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    close->any.send_event = TRUE;
    gtk_main_do_event(close);
    gdk_event_free(close);
}

// A widget's name for a fault report: its type and what it shows.
inline std::string widgetName(GtkWidget* w)
{
    std::string name = G_OBJECT_TYPE_NAME(w);
    const gchar* text = nullptr;
    if (GTK_IS_LABEL(w)) {
        text = gtk_label_get_text(GTK_LABEL(w));
    } else if (GTK_IS_BUTTON(w)) {
        text = gtk_button_get_label(GTK_BUTTON(w));
    } else if (GTK_IS_ENTRY(w)) {
        text = gtk_entry_get_text(GTK_ENTRY(w));
    }
    return text ? name + " '" + text + "'" : name;
}

// A shown widget and where it lies in its top-level window.
struct PlacedWidget {
    GtkWidget* widget;
    GdkRectangle rect;
};

// Every mapped widget under w (internal children too: a list's column
// titles), placed in top's coordinates. A combo box counts as one widget:
// it lays out its own parts over each other.
inline void collectPlaced(GtkWidget* w, GtkWidget* top, std::vector<PlacedWidget>& out)
{
    if (!gtk_widget_get_mapped(w)) {
        return;
    }
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    gint x = 0, y = 0;
    if (w == top || gtk_widget_translate_coordinates(w, top, 0, 0, &x, &y)) {
        out.push_back({w, GdkRectangle{x, y, a.width, a.height}});
    }
    if (GTK_IS_CONTAINER(w) && !GTK_IS_COMBO_BOX(w)) {
        std::vector<GtkWidget*> children;
        gtk_container_forall(
            GTK_CONTAINER(w), [](GtkWidget* child, gpointer list) {
                static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
            },
            &children);
        for (GtkWidget* child : children) {
            collectPlaced(child, top, out);
        }
    }
}

inline bool within(const GdkRectangle& inner, const GdkRectangle& outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

inline std::string rectText(const GdkRectangle& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

// What a user would find wrong with how the shown window `top` is laid out:
// a window larger than the screen, a widget reaching out of its parent, a
// label, entry, button or combo box given less room than its text needs, and
// two widgets (neither holding the other) that overlap. Empty when nothing.
inline std::vector<std::string> layoutFaults(GtkWidget* top)
{
    // A window that has asked to grow gets its new size once the display has
    // answered.
    runLoopUntil([top] {
        GtkRequisition wanted;
        GtkAllocation has;
        gtk_widget_get_child_requisition(top, &wanted);
        gtk_widget_get_allocation(top, &has);
        return has.width >= wanted.width && has.height >= wanted.height;
    });
    flushEvents();
    std::vector<std::string> faults;
    std::vector<PlacedWidget> placed;
    collectPlaced(top, top, placed);
    const GdkRectangle& window = placed.at(0).rect;
    GdkScreen* screen = gtk_widget_get_screen(top);
    if (window.width > gdk_screen_get_width(screen) || window.height > gdk_screen_get_height(screen)) {
        faults.push_back("the window, " + rectText(window) + ", is larger than the screen");
    }
    std::map<GtkWidget*, GdkRectangle> rects;
    for (const PlacedWidget& p : placed) {
        rects[p.widget] = p.rect;
    }
    for (const PlacedWidget& p : placed) {
        GtkWidget* parent = gtk_widget_get_parent(p.widget);
        if (p.widget != top && rects.count(parent) && !within(p.rect, rects[parent])) {
            faults.push_back(widgetName(p.widget) + " at " + rectText(p.rect) + " reaches out of " +
                             widgetName(parent) + " at " + rectText(rects[parent]));
        }
        const bool showsText = GTK_IS_LABEL(p.widget) || GTK_IS_ENTRY(p.widget) || GTK_IS_BUTTON(p.widget) ||
                               GTK_IS_COMBO_BOX(p.widget);
        GtkRequisition natural;
        gtk_widget_get_child_requisition(p.widget, &natural);
        if (showsText && (p.rect.width < natural.width || p.rect.height < natural.height)) {
            faults.push_back(widgetName(p.widget) + " gets " + rectText(p.rect) + " but needs " +
                             std::to_string(natural.width) + "x" + std::to_string(natural.height));
        }
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        for (size_t j = i + 1; j < placed.size(); ++j) {
            GtkWidget* a = placed[i].widget;
            GtkWidget* b = placed[j].widget;
            GdkRectangle common;
            if (gtk_widget_is_ancestor(a, b) || gtk_widget_is_ancestor(b, a) ||
                !gdk_rectangle_intersect(&placed[i].rect, &placed[j].rect, &common)) {
                continue;
            }
            faults.push_back(widgetName(a) + " at " + rectText(placed[i].rect) + " overlaps " + widgetName(b) +
                             " at " + rectText(placed[j].rect));
        }
    }
    return faults;
}

// The faults as one text, a line each, for a failure message.
inline std::string faultText(const std::vector<std::string>& faults)
{
    std::string text;
    for (const std::string& f : faults) {
        text += f + "\n";
    }
    return text;
}

// Saves the shown window `top` as NAME.png in the folder that
// OBSCURON_TEST_SCREENSHOTS names (how the README's pictures are made);
// nothing when it is not set.
inline void screenshotIfAsked(GtkWidget* top, const std::string& name)
{
    const char* folder = std::getenv("OBSCURON_TEST_SCREENSHOTS");
    if (!folder) {
        return;
    }
    for (int i = 0; i < 20; ++i) {
        flushEvents();
        g_usleep(10000);
    }
    GtkAllocation a;
    gtk_widget_get_allocation(top, &a);
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(top), nullptr, 0, 0, 0, 0, a.width, a.height);
    ASSERT_TRUE(shot);
    const std::string file = std::string(folder) + "/" + name + ".png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr)) << file;
    g_object_unref(shot);
}

// A frame that reached the line: its start in seconds and its bytes.
using TxFrame = LoggedFrame;

// The frames sent behind a break since the line was last described.
inline std::vector<TxFrame> txFrames()
{
    return txFramesOf(sim_lineLog());
}

// The frames of one type of the system's own (0x03 level, 0xFF firmware
// start, 0xFE firmware block).
inline std::vector<TxFrame> ownFrames(uint8_t type)
{
    std::vector<TxFrame> out;
    for (const TxFrame& f : txFrames()) {
        if (f.bytes.size() == 76 && f.bytes[0] == 0x91 && f.bytes[3] == type) {
            out.push_back(f);
        }
    }
    return out;
}

// The window's test fixture: a freshly described line with four shutters, an
// empty mailbox, no lock, and the counters at their start-up values.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testWindow();
        ASSERT_TRUE(sim_configure(fourShutters));
        pStatusSt = 0;
        pStatusTop = 100;
        progress(nullptr);
    }
};
