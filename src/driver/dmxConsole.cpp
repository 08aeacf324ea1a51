/*
 * Runs a modal DMX output dialog with one slider, and while it runs, a 50 ms timer sends a frame
 * built from the slider through sendData. The timer is added before gtk_dialog_run and removed
 * right after it returns, before the dialog and its adjustment are destroyed.
 */
#include "driver/dmxConsole.h"

#include <cstdint>
#include <cstring>

#include "driver/ftdi.h"
#include "jobs/gui_state.h"

static GtkWidget* dmxWin;
static GtkObject* adj1;
static GtkWidget* vscale;

static const int DMX_FRAME_SIZE = 513;  // start code and 512 channel levels
static const guint SEND_INTERVAL_MS = 50;

GtkWidget* getDMXPanel()
{
    GtkWidget* fixed = gtk_fixed_new();
    GtkWidget* box = gtk_hbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 0);
    // An upper bound of 256 with a page size of 1 lets the slider reach at most 255, the range of
    // one byte.
    adj1 = gtk_adjustment_new(0, 0, 256, 1, 1, 1);
    vscale = gtk_vscale_new(GTK_ADJUSTMENT(adj1));
    gtk_scale_set_digits(GTK_SCALE(vscale), 0);
    gtk_range_set_inverted(GTK_RANGE(vscale), TRUE);
    gtk_widget_set_size_request(vscale, 44, 135);
    gtk_box_pack_start(GTK_BOX(box), vscale, TRUE, TRUE, 30);
    gtk_fixed_put(GTK_FIXED(fixed), box, 0, 0);
    gtk_widget_show(vscale);
    gtk_widget_show(box);
    gtk_widget_show(fixed);
    return fixed;
}

gboolean sendDMX(gpointer)
{
    uint8_t frame[DMX_FRAME_SIZE];
    int value = static_cast<int>(gtk_adjustment_get_value(GTK_ADJUSTMENT(adj1)));
    std::memset(frame, value & 0xFF, sizeof frame);
    // Every byte takes the level first, then byte 0 becomes the start code: slider 128 gives 0x00
    // followed by 512 bytes of 128.
    frame[0] = 0x00;
    sendData(frame, DMX_FRAME_SIZE);
    return TRUE;
}

void dmxConsole()
{
    dmxWin = gtk_dialog_new_with_buttons("DMX output", GTK_WINDOW(window), GTK_DIALOG_DESTROY_WITH_PARENT,
                                         GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    gtk_container_add(GTK_CONTAINER(GTK_DIALOG(dmxWin)->vbox), getDMXPanel());
    guint timer = g_timeout_add(SEND_INTERVAL_MS, sendDMX, nullptr);
    gtk_dialog_run(GTK_DIALOG(dmxWin));
    g_source_remove(timer);
    gtk_widget_destroy(dmxWin);
    dmxWin = nullptr;
}
