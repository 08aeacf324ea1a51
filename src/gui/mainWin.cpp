/*
 * Builds the main window from the DMX panel, the main button column and a progress bar, then
 * drives it from a 100 ms GLib timeout. Each tick applies the shared job state: the step counters
 * go to the bar and a pending message is shown. Cable faults not yet told are told while no job
 * runs. The main buttons are enabled only while lockComponents is zero. mainWin_build must run
 * before gtk_main, and destroy removes the timeout before leaving the main loop.
 */
#include "gui/mainWin.h"

#include <cstdio>

#include "gui/buttons.h"
#include "dialogs/dialog.h"
#include "dialogs/window_stop.h"
#include "gui/icon.h"
#include "platform/os_time.h"
#include "protocol/cable_fault.h"

static GtkWidget* progressBar = nullptr;
static GtkWidget* table = nullptr;
static guint ptimer = 0;
static bool compEnabled = true;  // the state last applied to the main buttons

static const guint TICK_MS = 100;

void updateProgressBar(int done, int total)
{
    if (progressBar) {
        // A total no greater than done gives a full bar, which also keeps a zero total from being
        // divided by; e.g. 3 of 10 gives 0.3.
        double fraction = done < total ? static_cast<double>(done) / total : 1.0;
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progressBar), fraction);
    }
    messagePending_show();
}

void componentEnable(gboolean enable)
{
    compEnabled = enable;
    buttonsEnable(enable);
}

gboolean progress(gpointer)
{
    if (lockComponents == 0) {
        cableFault_tellUntold();  // a running job tells its own
    }
    updateProgressBar(pStatusSt, pStatusTop);
    // Applied on every tick, so the buttons follow the lock within TICK_MS of a job starting or
    // ending.
    componentEnable(lockComponents == 0);
    return TRUE;
}

void destroy()
{
    // The timeout is removed before the main loop is left, so progress no longer runs on a window
    // being torn down.
    g_source_remove(ptimer);
    ptimer = 0;
    gtk_main_quit();
    std::printf("\nDestroy mainWin\n");
    // Cleared so that updateWindowTitle, which checks it, does nothing afterwards.
    window = nullptr;
    gui_state_clearGuiThread();
}

GtkWidget* getProgressBar()
{
    // The table marks whether the bar was built; progressBar stays null until then, and
    // updateProgressBar checks for that.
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
        // gtk_window_set_icon takes its own reference, so the loader's reference is dropped here.
        g_object_unref(icon);
    }
}

GtkWidget* mainWin_build()
{
    // No widget can be made before gtk_init; the null arguments pass no command line to the
    // toolkit.
    gtk_init(nullptr, nullptr);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_set_border_width(GTK_CONTAINER(window), 5);
    // The swapped connection passes the null user data first; the lambda ignores both arguments
    // and calls destroy.
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](gpointer, GtkWidget*) { destroy(); }), nullptr);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    setIcon();
    GtkWidget* box = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(box), 2);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show(box);
    gtk_box_pack_start(GTK_BOX(box), getDevPanel(), TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), getProgressBar(), FALSE, FALSE, 0);
    // Added after getProgressBar has built the bar, so the first tick already finds it.
    ptimer = g_timeout_add(TICK_MS, progress, progressBar);
    gtk_widget_show(window);
    updateWindowTitle();
    gui_state_setGuiThread();
    cableFault_told();  // the window tells the faults from now on
    return window;
}

int createGUI()
{
    windowStop_watch(mainWin_build());
    os_clockLeave();  // the main loop must not hold back a virtual clock
    gtk_main();
    return 0;
}
