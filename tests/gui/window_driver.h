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
// each look (every 10 ms of the main loop) until it returns true.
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
            if (G_TYPE_CHECK_INSTANCE_TYPE(w, s->type) && gtk_widget_get_visible(w) && s->act(w)) {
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
