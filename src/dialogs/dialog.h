// The modal dialogs that the windows share: the firmware file chooser, which
// remembers the folder of the last choice for the life of the process, the
// information and error boxes, and a yes/no question. GUI thread only.
#pragma once

#include <gtk/gtk.h>

// Room of the chosen path: at most FILE_PATH_SIZE - 1 characters.
constexpr int FILE_PATH_SIZE = 260;

// Runs the file chooser over the main window: 1 when the user accepted a file
// (getFilename then gives its path), 0 when the user cancelled or the path was
// refused as too long.
int openFileDialog();
// The path of the last accepted file; valid until the next accepted choice.
const char* getFilename();
// The folder the chooser opens in: "." at first.
const char* getLastFolder();

// Keeps an accepted choice: the file's path and the folder the chooser showed.
// A path longer than FILE_PATH_SIZE - 1 characters is refused: nothing is
// kept, the user is told, and the result is 0. A folder too long to keep
// leaves the remembered folder as it was. 1 when the path was kept.
int dialog_keepChoice(const char* path, const char* folder);

// A modal box with an OK button over the main window, showing text literally.
void messageInfo_show(const char* text);
void messageError_show(const char* text);
// A modal error box over parent (a dialog that stays open behind it),
// showing text literally; returns when the user has dismissed it.
void messageErrorOver(GtkWidget* parent, const char* text);
// Shows the message a job left for the window (see gui_state_tick) in one of
// the boxes above, unless a box shown by this call is still open: a timer
// tick that runs inside that box's modal loop must not show it again.
void messagePending_show();
// A yes/no question over parent: GTK_RESPONSE_YES (-8), GTK_RESPONSE_NO (-9)
// or GTK_RESPONSE_DELETE_EVENT (-4) when closed without an answer.
int messageQuestion(GtkWidget* parent, const char* text);
