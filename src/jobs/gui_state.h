// GUI state and job reporting: the process-wide state through which
// background jobs report to the user and the windows share the selection.
//
// Worker threads never touch a widget: they set a lock bit while they run,
// write the progress counters and post messages into a one-slot mailbox. The
// main window's 100 ms timer reads this state on the GUI thread and applies it
// to the widgets. The state exists with its start-up values before any window
// is built, so command-line jobs use the same calls.
//
// This module sits below every job and every window and makes no toolkit
// call: a job needs only what is declared here.
#pragma once

#include <atomic>
#include <cstddef>

typedef struct _GtkWidget GtkWidget;

// The main window, null until it is built. Set on the GUI thread before any
// job starts; parent of dialogs.
extern GtkWidget* window;

// One bit per kind of running job; any set bit disables the main buttons.
constexpr int LOCK_TRANSFER = 1;
constexpr int LOCK_DISCOVERY = 2;
extern std::atomic<int> lockComponents;

// Progress of the running job: steps done of steps in all (0 of 100 at start).
extern std::atomic<int> pStatusSt;
extern std::atomic<int> pStatusTop;

// UID of the selected device, -1 when none (the discovery worker resets it).
extern std::atomic<int> selected_dev;
// Selected row of the DALI window's list, -1 when none.
extern std::atomic<int> selectedDali;

// lockComponents |= bits, without losing a bit set or cleared by another thread.
void setLock(int bits);
// lockComponents &= ~bits.
void remLock(int bits);

// Mailbox states as the window sees them.
constexpr int MSG_NONE = 0;
constexpr int MSG_INFO = 1;
constexpr int MSG_ERROR = -1;
// Room of the mailbox text: at most MESSAGE_SIZE - 1 characters are kept; a
// longer text is cut (the printed line carries it whole).
constexpr int MESSAGE_SIZE = 512;

// Post a message for the user and print it: "INFO: %s\n" to standard output,
// "ERROR: %s\n" to standard error.
//  - From a worker while a window's timer runs: waits until the slot is empty
//    (the previous box dismissed), then stores the text.
//  - From the GUI thread: never waits; with the slot busy the text queues
//    behind it (a few places; beyond them it is only printed).
//  - With no window: stored when the slot is empty, otherwise only printed.
void messageInfo(const char* text);
void messageError(const char* text);

// ---------------------------------------------------------------------------
// GUI-thread side of the mailbox, for the window
// ---------------------------------------------------------------------------

// The window calls this on its thread when it is built: from then on workers
// wait for the slot to be emptied, and posts from this thread never wait.
void gui_state_setGuiThread();
// The window calls this when it is gone: nobody empties the slot any more, so
// posts stop waiting for it.
void gui_state_clearGuiThread();

// Copies the pending message into text (size bytes, cut to fit) and returns
// its type (MSG_INFO or MSG_ERROR); MSG_NONE when nothing is pending.
int gui_state_takeMessage(char* text, size_t size);
// The box of the pending message has been dismissed: the slot takes the next
// message posted from the GUI thread, or becomes empty.
void gui_state_messageShown();

// The mailbox step of the window's 100 ms timer: shows the pending message, if
// any, with showInfo or showError (each returns when the user has dismissed
// its box) and then empties the slot. Also registers the calling thread as
// the GUI thread.
void gui_state_tick(void (*showInfo)(const char*), void (*showError)(const char*));
