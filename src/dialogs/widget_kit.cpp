#include "dialogs/widget_kit.h"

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
        g_signal_connect(*global, "destroy", G_CALLBACK(gtk_widget_destroyed), global);
    }
    return *global;
}

void kit_enable(GtkWidget* widget, int flag)
{
    if (widget) {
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
