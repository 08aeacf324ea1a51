#include "gui/mainWin.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "gui/buttons.h"
#include "gui/dialog.h"
#include "gui/icon.h"
#include "platform/os_time.h"

// ---------------------------------------------------------------------------
// GUI state
// ---------------------------------------------------------------------------

GtkWidget* window = nullptr;
std::atomic<int> lockComponents{0};
std::atomic<int> pStatusSt{0};
std::atomic<int> pStatusTop{100};
std::atomic<int> selected_dev{-1};
int selectedDali = 0;

void setLock(int bits) { lockComponents.fetch_or(bits); }

void remLock(int bits) { lockComponents.fetch_and(~bits); }

// The mailbox. A poster claims the empty slot (MSG_FILLING), writes the text
// and then publishes the type with release order, so the text is complete
// before the slot shows pending. Only the GUI thread empties it again.
static constexpr int MSG_FILLING = 2;
static std::atomic<int> msgType{MSG_NONE};
static char message[MESSAGE_SIZE];

// How often a waiting worker looks at the slot again.
static constexpr unsigned POST_POLL_MS = 10;

// The thread whose timer empties the slot; no thread while no window exists.
static std::atomic<std::thread::id> guiThread{std::thread::id()};

// Posts from the GUI thread while the slot is busy, shown after it. Touched
// only on the GUI thread.
struct QueuedMessage {
    int type;
    char text[MESSAGE_SIZE];
};
static constexpr int GUI_QUEUE_SIZE = 8;
static QueuedMessage guiQueue[GUI_QUEUE_SIZE];
static int guiQueueHead = 0;
static int guiQueueCount = 0;

// Copies at most size - 1 characters of src and terminates the copy.
static void copyText(char* dst, size_t size, const char* src)
{
    if (size == 0) {
        return;
    }
    size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

static bool guiRunning() { return guiThread.load() != std::thread::id(); }

static bool onGuiThread() { return guiThread.load() == std::this_thread::get_id(); }

static bool isPending(int type) { return type == MSG_INFO || type == MSG_ERROR; }

static bool claimSlot()
{
    int expected = MSG_NONE;
    return msgType.compare_exchange_strong(expected, MSG_FILLING, std::memory_order_acquire,
                                           std::memory_order_relaxed);
}

static void fillSlot(int type, const char* text)
{
    copyText(message, sizeof message, text);
    msgType.store(type, std::memory_order_release);
}

// A worker waits for the slot while a window's timer empties it; with no
// window nothing ever would, and the printed line is the user's only sign.
static void storeFromWorker(int type, const char* text)
{
    while (!claimSlot()) {
        if (!guiRunning()) {
            return;
        }
        os_sleepMs(POST_POLL_MS);
    }
    fillSlot(type, text);
}

// The GUI thread cannot wait for its own timer: a busy slot queues the text.
static void storeFromGui(int type, const char* text)
{
    if (claimSlot()) {
        fillSlot(type, text);
        return;
    }
    if (guiQueueCount == GUI_QUEUE_SIZE) {
        return;  // only printed
    }
    QueuedMessage& q = guiQueue[(guiQueueHead + guiQueueCount) % GUI_QUEUE_SIZE];
    q.type = type;
    copyText(q.text, sizeof q.text, text);
    ++guiQueueCount;
}

static void printPosted(int type, const char* text)
{
    if (type == MSG_INFO) {
        std::fprintf(stdout, "INFO: %s\n", text);
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "ERROR: %s\n", text);
    }
}

static void post(int type, const char* text)
{
    if (text == nullptr) {
        text = "";
    }
    if (onGuiThread()) {
        storeFromGui(type, text);
    } else {
        storeFromWorker(type, text);
    }
    printPosted(type, text);
}

void messageInfo(const char* text) { post(MSG_INFO, text); }

void messageError(const char* text) { post(MSG_ERROR, text); }

void mainWin_setGuiThread() { guiThread.store(std::this_thread::get_id()); }

void mainWin_clearGuiThread()
{
    guiThread.store(std::thread::id());
    guiQueueHead = 0;
    guiQueueCount = 0;
}

int mainWin_takeMessage(char* text, size_t size)
{
    int type = msgType.load(std::memory_order_acquire);
    if (!isPending(type)) {
        return MSG_NONE;
    }
    copyText(text, size, message);
    return type;
}

void mainWin_messageShown()
{
    if (!isPending(msgType.load(std::memory_order_acquire))) {
        return;
    }
    if (guiQueueCount == 0) {
        msgType.store(MSG_NONE, std::memory_order_release);
        return;
    }
    const QueuedMessage& next = guiQueue[guiQueueHead];
    guiQueueHead = (guiQueueHead + 1) % GUI_QUEUE_SIZE;
    --guiQueueCount;
    fillSlot(next.type, next.text);
}

void mainWin_tick(void (*showInfo)(const char*), void (*showError)(const char*))
{
    mainWin_setGuiThread();
    char text[MESSAGE_SIZE];
    int type = mainWin_takeMessage(text, sizeof text);
    if (type == MSG_NONE) {
        return;
    }
    void (*show)(const char*) = type == MSG_INFO ? showInfo : showError;
    if (show) {
        show(text);
    }
    mainWin_messageShown();
}

// ---------------------------------------------------------------------------
// Main window
// ---------------------------------------------------------------------------

static GtkWidget* progressBar = nullptr;
static GtkWidget* table = nullptr;
static guint ptimer = 0;
static bool compEnabled = true;  // the state last applied to the main buttons

static const guint TICK_MS = 100;

// Shows the pending message, unless a box shown here is still open: a tick
// that runs inside that box's modal loop must not show the same message again.
static void showPendingMessage()
{
    static bool boxOpen = false;
    if (!boxOpen) {
        boxOpen = true;
        mainWin_tick(messageInfo_show, messageError_show);
        boxOpen = false;
    }
}

void updateProgressBar(int done, int total)
{
    if (progressBar) {
        double fraction = done < total ? static_cast<double>(done) / total : 1.0;
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progressBar), fraction);
    }
    showPendingMessage();
}

void componentEnable(gboolean enable)
{
    compEnabled = enable;
    buttonsEnable(enable);
}

gboolean progress(gpointer)
{
    updateProgressBar(pStatusSt, pStatusTop);
    componentEnable(lockComponents == 0);
    return TRUE;
}

void destroy()
{
    g_source_remove(ptimer);
    ptimer = 0;
    gtk_main_quit();
    std::printf("\nDestroy mainWin\n");
    window = nullptr;
    mainWin_clearGuiThread();
}

GtkWidget* getProgressBar()
{
    if (!table) {
        progressBar = gtk_progress_bar_new();
        table = gtk_table_new(1, 1, TRUE);
        gtk_table_attach_defaults(GTK_TABLE(table), progressBar, 0, 200, 0, 20);
        gtk_widget_show(progressBar);
        gtk_widget_show(table);
    }
    return table;
}

GtkWidget* getButtonsPanel()
{
    GtkWidget* fixed = gtk_fixed_new();
    GtkWidget* box = gtk_vbox_new(FALSE, 2);
    gtk_fixed_put(GTK_FIXED(fixed), box, 0, 0);
    gtk_widget_show(box);
    gtk_widget_show(fixed);
    gtk_box_pack_start(GTK_BOX(box), getButtonSet0(), FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), getButtonSet255(), FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), getButtonUpdateFw(), FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), getButtonDmxConsole(), FALSE, FALSE, 2);
    return fixed;
}

GtkWidget* getDevPanel()
{
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_NONE);
    GtkWidget* box = gtk_hbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_widget_show(box);
    gtk_widget_show(frame);
    gtk_box_pack_start(GTK_BOX(box), getSetupDMX(), TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(box), getButtonsPanel(), FALSE, TRUE, 5);
    return frame;
}

void updateWindowTitle()
{
    if (window) {
        char title[TITLE_SIZE];
        getTitle(title, sizeof title);
        gtk_window_set_title(GTK_WINDOW(window), title);
    }
}

static void setIcon()
{
    GdkPixbuf* icon = create_pixbuf("tavrel.png");
    if (icon) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }
}

GtkWidget* mainWin_build()
{
    gtk_init(nullptr, nullptr);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_set_border_width(GTK_CONTAINER(window), 5);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](gpointer, GtkWidget*) { destroy(); }), nullptr);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    setIcon();
    GtkWidget* box = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(box), 2);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show(box);
    gtk_box_pack_start(GTK_BOX(box), getDevPanel(), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), getProgressBar(), FALSE, FALSE, 0);
    ptimer = g_timeout_add(TICK_MS, progress, progressBar);
    gtk_widget_show(window);
    updateWindowTitle();
    mainWin_setGuiThread();
    return window;
}

int createGUI()
{
    mainWin_build();
    os_clockLeave();  // the main loop must not hold back a virtual clock
    gtk_main();
    return 0;
}
