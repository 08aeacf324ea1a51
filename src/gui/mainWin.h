// The main window: the "DMX shutter setup" panel and the column of main
// buttons above a progress bar. Its 100 ms timer applies the GUI state
// (jobs/gui_state.h) to the widgets: the progress counters to the bar, a
// pending message to a modal box, and the lock bits to the five main buttons.
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include "jobs/gui_state.h"

// Builds and shows the window, runs the toolkit's main loop and returns when
// the window has been closed, or closed itself because the program was asked
// to stop (dialogs/window_stop.h).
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
