#include "jobs/gui_state.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/os_time.h"

GtkWidget* window = nullptr;
std::atomic<int> lockComponents{0};
std::atomic<int> pStatusSt{0};
std::atomic<int> pStatusTop{100};
std::atomic<int> selected_dev{-1};
std::atomic<int> selectedDali{0};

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

void gui_state_setGuiThread() { guiThread.store(std::this_thread::get_id()); }

void gui_state_clearGuiThread()
{
    guiThread.store(std::thread::id());
    guiQueueHead = 0;
    guiQueueCount = 0;
}

int gui_state_takeMessage(char* text, size_t size)
{
    int type = msgType.load(std::memory_order_acquire);
    if (!isPending(type)) {
        return MSG_NONE;
    }
    copyText(text, size, message);
    return type;
}

void gui_state_messageShown()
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

void gui_state_tick(void (*showInfo)(const char*), void (*showError)(const char*))
{
    gui_state_setGuiThread();
    char text[MESSAGE_SIZE];
    int type = gui_state_takeMessage(text, sizeof text);
    if (type == MSG_NONE) {
        return;
    }
    void (*show)(const char*) = type == MSG_INFO ? showInfo : showError;
    if (show) {
        show(text);
    }
    gui_state_messageShown();
}
