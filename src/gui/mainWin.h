// The main window module.
//
// GUI state and job reporting: the process-wide state through which
// background jobs report to the user and the windows share the selection.
// Worker threads never touch a widget: they set a lock bit while they run,
// write the progress counters and post messages into a one-slot mailbox. The
// main window's 100 ms timer applies this state to the widgets on the GUI
// thread. The state exists with its start-up values before any window is
// built, so command-line jobs use the same calls.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <cstddef>

// ---------------------------------------------------------------------------
// GUI state
// ---------------------------------------------------------------------------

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
// Selected row of the DALI window's list, -1 when none; GUI thread only.
extern int selectedDali;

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
void mainWin_setGuiThread();
// The window calls this when it is gone: nobody empties the slot any more, so
// posts stop waiting for it.
void mainWin_clearGuiThread();

// Copies the pending message into text (size bytes, cut to fit) and returns
// its type (MSG_INFO or MSG_ERROR); MSG_NONE when nothing is pending.
int mainWin_takeMessage(char* text, size_t size);
// The box of the pending message has been dismissed: the slot takes the next
// message posted from the GUI thread, or becomes empty.
void mainWin_messageShown();

// The mailbox step of the window's 100 ms timer: shows the pending message, if
// any, with showInfo or showError (each returns when the user has dismissed
// its box) and then empties the slot. Also registers the calling thread as
// the GUI thread.
void mainWin_tick(void (*showInfo)(const char*), void (*showError)(const char*));

// ---------------------------------------------------------------------------
// Main window
// ---------------------------------------------------------------------------
// The main window: the "DMX shutter setup" panel and the column of main
// buttons above a progress bar. Its 100 ms timer applies the GUI state above to
// the widgets: the progress counters to the bar, a pending message to a modal
// box, and the lock bits to the five main buttons. GUI thread only.

// Builds and shows the window, runs the toolkit's main loop and returns when
// the window has been closed.
int createGUI();
// Builds and shows the window and starts its timer, without running the main
// loop (createGUI runs it); registers the calling thread as the GUI thread.
// The window is built once in a process.
GtkWidget* mainWin_build();

// The window's "destroy" handler: stops the timer and ends the main loop.
void destroy();
// The 100 ms timer tick; always TRUE.
gboolean progress(gpointer data);
// Shows done of total steps in the bar (full when done >= total) and a
// pending message in its box.
void updateProgressBar(int done, int total);
// Gives the five main buttons this sensitivity.
void componentEnable(gboolean enable);

// The progress area: the table holding the bar, built on the first call and
// the same widget afterwards.
GtkWidget* getProgressBar();
// The button column and the upper panel, built by each call (the window makes
// one of each).
GtkWidget* getButtonsPanel();
GtkWidget* getDevPanel();
// Sets the window's title when the window exists.
void updateWindowTitle();
