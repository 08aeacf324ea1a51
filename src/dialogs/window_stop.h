// A window that ends when the program is asked to stop (a signal, see
// platform/os_signal.h): the modal dialogs still open over it are answered as
// if closed, each modal loop then returns to the code that ran it, and once
// none is left the window is destroyed, which ends its main loop through the
// window's own "destroy" handler. GUI thread only.
#pragma once

#include <gtk/gtk.h>

// Looks every STOP_LOOK_MS at the stop request for as long as window lives.
constexpr guint STOP_LOOK_MS = 50;
void windowStop_watch(GtkWidget* window);
