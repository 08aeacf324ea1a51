/*
 * Keeps the chosen firmware path and the chooser's last folder in two fixed buffers that live for
 * the whole process, and runs the GTK file chooser and the modal message boxes. openFileDialog
 * builds a chooser opened at the remembered folder; on acceptance takeChoice passes the path and
 * folder to dialog_keepChoice, which copies each one only when it fits.
 */
#include "dialogs/dialog.h"

#include <cstdio>
#include <cstring>

#include "jobs/gui_state.h"

static char file[FILE_PATH_SIZE];
static char lastFile[FILE_PATH_SIZE] = ".";

const char* getFilename()
{
    return file;
}

const char* getLastFolder()
{
    return lastFile;
}

static bool fits(const char* text, size_t size)
{
    // Strictly less leaves a byte for the terminator: with size 260 a 259-character text fits, and
    // a 260-character one does not.
    return std::strlen(text) < size;
}

int dialog_keepChoice(const char* path, const char* folder)
{
    if (!fits(path, sizeof file)) {
        messageError("The file path is too long: at most 259 characters can be used. Move the file to a shorter path.");
        return 0;
    }
    // The length plus one copies the terminator too; fits has already bounded it.
    std::memcpy(file, path, std::strlen(path) + 1);
    if (folder && fits(folder, sizeof lastFile)) {
        std::memcpy(lastFile, folder, std::strlen(folder) + 1);
    }
    return 1;
}

static void addFilter(GtkWidget* chooser, const char* name, const char* pattern)
{
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
}

static GtkWidget* newChooser()
{
    GtkWidget* chooser = gtk_file_chooser_dialog_new("Open File", GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                     GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN,
                                                     GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), lastFile);
    addFilter(chooser, "Firmware files", "*.fw");
    addFilter(chooser, "Package files", "*.pkg");
    addFilter(chooser, "Any files", "*");
    return chooser;
}

static int takeChoice(GtkWidget* chooser)
{
    // Both strings are newly allocated by GTK and may be null; g_free accepts null, so both are
    // freed on every path.
    gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    int result = 0;
    if (path) {
        printf("FileChooser = %s\n", path);
        result = dialog_keepChoice(path, folder);
        if (result && folder) {
            printf("FileChooser path = %s\n", folder);
        }
    } else {
        printf("FileChooser Canceled\n");
    }
    g_free(path);
    g_free(folder);
    return result;
}

int openFileDialog()
{
    GtkWidget* chooser = newChooser();
    int result = 0;
    // Any other response, including closing the window, counts as a cancel; the chooser is
    // destroyed either way.
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        result = takeChoice(chooser);
    } else {
        printf("FileChooser Canceled\n");
    }
    gtk_widget_destroy(chooser);
    return result;
}

static int runMessage(GtkWidget* parent, GtkMessageType type, GtkButtonsType buttons, const char* text)
{
    // Passing text through "%s" keeps any percent signs in it from being read as format
    // directives.
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s",
                                            text);
    int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return response;
}

void messageInfo_show(const char* text)
{
    runMessage(window, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, text);
}

void messageError_show(const char* text)
{
    runMessage(window, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, text);
}

void messageErrorOver(GtkWidget* parent, const char* text)
{
    runMessage(parent, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, text);
}

int messageQuestion(GtkWidget* parent, const char* text)
{
    return runMessage(parent, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text);
}

void messagePending_show()
{
    static bool boxOpen = false;
    if (!boxOpen) {
        // The flag is set only around the call, so the first tick after the box closes can show
        // the next message.
        boxOpen = true;
        gui_state_tick(messageInfo_show, messageError_show);
        boxOpen = false;
    }
}
