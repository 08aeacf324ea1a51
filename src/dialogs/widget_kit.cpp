/*
 * Builds small, already shown GTK widgets for the windows, and enforces minimum sizes through
 * handlers connected after the default "size-request", which only ever raise the request.
 * kit_atLeast packs its two sizes into the handler's pointer. kit_listRoom allocates a ListRoom
 * that is freed when the handler's closure goes, and also calls kit_atLeast, so the larger of the
 * two requests wins.
 */
#include "dialogs/widget_kit.h"

#include <algorithm>

GtkWidget* kit_button(const char* label, GCallback onClicked)
{
    GtkWidget* button = gtk_button_new_with_label(label);
    g_signal_connect(button, "clicked", onClicked, nullptr);
    gtk_widget_show(button);
    return button;
}

GtkWidget* kit_keptButton(GtkWidget** global, const char* label, GCallback onClicked)
{
    if (!*global) {
        *global = kit_button(label, onClicked);
        // gtk_widget_destroyed sets *global back to null when the button is destroyed, so the next
        // call builds a new one.
        g_signal_connect(*global, "destroy", G_CALLBACK(gtk_widget_destroyed), global);
    }
    return *global;
}

void kit_enable(GtkWidget* widget, int flag)
{
    if (widget) {
        // Only the low byte counts: 0x100 makes the widget insensitive.
        gtk_widget_set_sensitive(widget, (flag & 0xFF) != 0);
    }
}

GtkWidget* kit_label(const char* text)
{
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_show(label);
    return label;
}

GtkWidget* kit_textCombo(const char* const* texts, int count, int active)
{
    GtkWidget* combo = gtk_combo_box_new_text();
    for (int i = 0; i < count; ++i) {
        gtk_combo_box_append_text(GTK_COMBO_BOX(combo), texts[i]);
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active >= 0 && active < count ? active : -1);
    gtk_widget_show(combo);
    return combo;
}

// The two sizes of kit_atLeast in one pointer-sized word.
static gpointer packSize(int width, int height)
{
    // Clamping keeps width within 15 bits so the shift stays positive, and turns -1 into 0, which
    // never raises the natural size; 300 x 200 packs as (300 << 16) | 200.
    return GINT_TO_POINTER((std::clamp(width, 0, 0x7FFF) << 16) | std::clamp(height, 0, 0xFFFF));
}

static void raiseRequest(GtkWidget*, GtkRequisition* requisition, gpointer size)
{
    const int packed = GPOINTER_TO_INT(size);
    requisition->width = std::max(requisition->width, packed >> 16);
    requisition->height = std::max(requisition->height, packed & 0xFFFF);
}

void kit_atLeast(GtkWidget* widget, int width, int height)
{
    // Connected after the default handler, so the natural request is already computed when it is
    // raised.
    g_signal_connect_after(widget, "size-request", G_CALLBACK(raiseRequest), packSize(width, height));
    gtk_widget_queue_resize(widget);
}

void kit_fitColumns(GtkCList* list, const int* minWidths)
{
    bool changed = false;
    for (int c = 0; c < list->columns; ++c) {
        // minWidths must hold one entry for each column of the list.
        const int width = std::max(minWidths[c], gtk_clist_optimal_column_width(list, c));
        if (list->column[c].width != width) {
            gtk_clist_set_column_width(list, c, width);
            changed = true;
        }
    }
    if (changed) {
        gtk_widget_queue_resize(GTK_WIDGET(list));  // the list does not ask for its new width itself
    }
}

namespace {
struct ListRoom {
    GtkCList* list;
    int rows;
};
}  // namespace

// The list's own height less its rows: the titles and the frame.
static int listFrameHeight(GtkCList* list, const GtkRequisition& natural)
{
    const int spacing = 1;  // a line between rows, and one below the last
    // For 10 rows of 18 pixels the rows take 180 + 11 = 191, so a natural height of 221 leaves 30
    // for the titles and the frame.
    return natural.height - (list->row_height * list->rows + spacing * (list->rows + 1));
}

static void raiseListRequest(GtkWidget* scrolled, GtkRequisition* requisition, gpointer data)
{
    const ListRoom* room = static_cast<const ListRoom*>(data);
    GtkRequisition natural;
    gtk_widget_size_request(GTK_WIDGET(room->list), &natural);
    GtkRequisition bar;
    gtk_widget_size_request(gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(scrolled)), &bar);
    gint barSpacing = 0;
    gtk_widget_style_get(scrolled, "scrollbar-spacing", &barSpacing, nullptr);
    const int frame = gtk_scrolled_window_get_shadow_type(GTK_SCROLLED_WINDOW(scrolled)) == GTK_SHADOW_NONE
                          ? 0
                          : gtk_widget_get_style(scrolled)->xthickness;
    const int border = 2 * (static_cast<int>(gtk_container_get_border_width(GTK_CONTAINER(scrolled))) + frame);
    const int width = natural.width + bar.width + barSpacing + border;
    // Uses the same spacing as listFrameHeight: 5 rows of 18 pixels need 5 x 19 + 1 = 96.
    const int rowsHeight = room->rows * (room->list->row_height + 1) + 1;
    // Capped at half the screen's height, so a long list scrolls instead of growing the window
    // past the screen.
    const int height = std::min(listFrameHeight(room->list, natural) + rowsHeight + border,
                                gdk_screen_get_height(gtk_widget_get_screen(scrolled)) / 2);
    requisition->width = std::max(requisition->width, width);
    requisition->height = std::max(requisition->height, height);
}

void kit_listRoom(GtkWidget* scrolled, GtkCList* list, int width, int height, int rows)
{
    g_signal_connect_data(scrolled, "size-request", G_CALLBACK(raiseListRequest), new ListRoom{list, rows},
                          [](gpointer data, GClosure*) { delete static_cast<ListRoom*>(data); }, G_CONNECT_AFTER);
    kit_atLeast(scrolled, width, height);
}
