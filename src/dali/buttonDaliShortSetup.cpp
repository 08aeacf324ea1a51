#include "dali/buttonDaliShortSetup.h"

#include <cstdio>

#include "dali/app_dali.h"
#include "dali/dali_selection.h"
#include "dialogs/widget_kit.h"

static GtkWidget* buttonDaliShortSetup;
static GtkWidget* parentShort;
static GtkWidget* sdialog;
static GtkWidget* comboDaliAddr;

static const int SHORT_ADDRESSES = 64;
static char daliAddr[SHORT_ADDRESSES][3];

GtkWidget* getButtonDaliShortSetup(GtkWidget* parent)
{
    parentShort = parent;
    buttonDaliShortSetup = kit_button("Short addr.", G_CALLBACK(kit_clicked<buttonDaliShortSetupAction>));
    return buttonDaliShortSetup;
}

void buttonDaliShortSetupEnable(int flag) { kit_enable(buttonDaliShortSetup, flag); }

void buttonDaliShortSetupAction()
{
    int row = 0;
    const dev_record* record = dali_selectedEntry(&row);
    int chosen = 0;
    if (!record || !dialogDaliShortAddr(record, row, &chosen)) {
        return;
    }
    app_dali_setShort(record->uid, static_cast<uint8_t>(chosen), static_cast<uint8_t>(row));
    app_dali_read(record->uid);
}

int dialogDaliShortAddr(const dev_record* record, int index, int* place)
{
    if (!record || index < 0 || index >= DEV_DALI_ENTRIES) {
        return 0;
    }
    const dali_entry& entry = record->dali[index];
    char title[32];
    std::snprintf(title, sizeof title, "DALI (%2d) - %06X", index + 1, static_cast<unsigned>(entry.longAddr));
    sdialog = gtk_dialog_new_with_buttons(title, GTK_WINDOW(parentShort), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_STOCK_OK,
                                          GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    gtk_widget_set_size_request(sdialog, 300, 135);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(sdialog))),
                      getSetupDaliAddr(entry.shortAddr));
    const int response = gtk_dialog_run(GTK_DIALOG(sdialog));
    int result = 0;
    if (place && response == GTK_RESPONSE_OK) {
        *place = getValueDaliAddr();
        result = 1;
    }
    gtk_widget_destroy(sdialog);
    sdialog = nullptr;
    return result;
}

GtkWidget* getSetupDaliAddr(int current)
{
    GtkWidget* frame = gtk_frame_new("DALI short address");
    GtkWidget* box = gtk_vbox_new(FALSE, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_box_pack_start(GTK_BOX(box), getEntryDaliAddr(current), FALSE, TRUE, 2);
    gtk_widget_show(box);
    gtk_widget_show(frame);
    return frame;
}

GtkWidget* getEntryDaliAddr(int current)
{
    const char* items[SHORT_ADDRESSES];
    for (int i = 0; i < SHORT_ADDRESSES; ++i) {
        std::snprintf(daliAddr[i], sizeof daliAddr[i], "%d", i);
        items[i] = daliAddr[i];
    }
    comboDaliAddr = kit_textCombo(items, SHORT_ADDRESSES, current >= 0 && current < SHORT_ADDRESSES ? current : 0);
    return comboDaliAddr;
}

int getValueDaliAddr()
{
    const int active = gtk_combo_box_get_active(GTK_COMBO_BOX(comboDaliAddr));
    return active < 0 ? 0 : active;
}
