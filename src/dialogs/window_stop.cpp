#include "dialogs/window_stop.h"

#include "platform/os_signal.h"

// Answers every visible dialog as if its window were closed and hides it (a
// hidden dialog ends its modal loop too); how many there were.
static int closeDialogs()
{
    int closed = 0;
    GList* tops = gtk_window_list_toplevels();
    g_list_foreach(tops, [](gpointer w, gpointer) { g_object_ref(w); }, nullptr);  // an answer may destroy one
    for (GList* t = tops; t; t = t->next) {
        GtkWidget* w = GTK_WIDGET(t->data);
        if (GTK_IS_DIALOG(w) && gtk_widget_get_visible(w)) {
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_DELETE_EVENT);
            gtk_widget_hide(w);
            ++closed;
        }
    }
    g_list_foreach(tops, [](gpointer w, gpointer) { g_object_unref(w); }, nullptr);
    g_list_free(tops);
    return closed;
}

// While a dialog is answered, the code that ran it may still be inside this
// window's callbacks; the window goes at a later look, with no dialog left.
static gboolean look(gpointer window)
{
    if (!os_stopRequested() || closeDialogs() > 0) {
        return TRUE;
    }
    gtk_widget_destroy(GTK_WIDGET(window));
    return FALSE;
}

void windowStop_watch(GtkWidget* window)
{
    const guint source = g_timeout_add(STOP_LOOK_MS, look, window);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](gpointer id, GtkWidget*) {
                                 g_source_remove(GPOINTER_TO_UINT(id));
                             }),
                             GUINT_TO_POINTER(source));
}
