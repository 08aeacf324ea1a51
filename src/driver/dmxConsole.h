// The DMX console: a small modal window with one vertical slider. While it is
// open, plain DMX frames go out every 50 ms with all 512 channels at the
// slider's level. Runs on the GUI thread.
#pragma once

#include <gtk/gtk.h>

// Opens the console over the main window and returns when it is closed. The
// frames go to the open cable: the caller opens it before and frees it after
// (the "DMX" button does).
void dmxConsole();
// The panel holding the slider (a new one each call).
GtkWidget* getDMXPanel();
// The 50 ms tick: sends one frame at the slider's level; returns 1 (keep going).
gboolean sendDMX(gpointer data);
