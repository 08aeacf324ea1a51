/*
 * Builds the modal DALI window of one converter: a list of its DALI entries beside the Randomize,
 * Search, Read DALI, short-address and parameter buttons. The buttons never fill the list
 * themselves. They ask the converter again, whose answers update the device record, and a timer
 * running while the dialog is open copies that record into the list. The timer appends new rows
 * and rewrites only changed cells. daliDevice is the record the timer reads; selectedDali keeps
 * the clicked row for the two setup dialogs.
 */
#include "dali/daliWin.h"

#include <cstdio>
#include <cstring>

#include "dali/app_dali.h"
#include "dali/buttonDaliParamSetup.h"
#include "dali/buttonDaliShortSetup.h"
#include "dialogs/widget_kit.h"
#include "jobs/gui_state.h"

static GtkWidget* daliDialog;
// Set by getDaliPanel and read by the refresh timer on each tick.
static dev_record* daliDevice;
static GtkWidget* scrolledDaliList;
static GtkWidget* daliList;
static GtkWidget* daliButtonRandomize;
static GtkWidget* daliButtonSearch;
static GtkWidget* daliButtonRead;

namespace {
struct Column {
    const char* title;
    int width;
};
}  // namespace

// The rows the list shows without scrolling (where the screen has room).
static const int SHOWN_ROWS = 10;

// Titles and minimum widths, in the same order as the cells that dali_rowTexts writes.
static const Column columns[DALI_LIST_COLUMNS] = {
    {"#", 35},         {"Short addr.", 70},    {"Long addr.", 70},    {"Phys.min", 70},  {"Level max", 70},
    {"Level min", 70}, {"Level on power", 70}, {"Level on fail", 70}, {"Fade time", 70}, {"Fade rate", 70}};

static const char* const NO_RECORD = "The selected device is not in the device list: there is no DALI list to show.";

// Each column as wide as its title and its cells, never below its width.
static void fitColumns()
{
    int widths[DALI_LIST_COLUMNS];
    for (int c = 0; c < DALI_LIST_COLUMNS; ++c) {
        // The table's widths are the minimums from which kit_fitColumns may widen.
        widths[c] = columns[c].width;
    }
    kit_fitColumns(GTK_CLIST(daliList), widths);
}

int dali_dialog(dev_record* record, GtkWidget* parent)
{
    if (!record) {
        messageError(NO_RECORD);
        return 0;
    }
    // 16 bytes hold "DALI ", eight hex digits and the NUL.
    char title[16];
    std::snprintf(title, sizeof title, "DALI %08X", static_cast<unsigned>(record->uid));
    daliDialog = gtk_dialog_new_with_buttons(title, GTK_WINDOW(parent), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_STOCK_CLOSE,
                                             GTK_RESPONSE_CLOSE, nullptr);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(daliDialog))),
                      getDaliPanel(record, daliDialog));
    fitColumns();  // the titles now have the dialog's font
    // Refreshes the list from the record every DALI_REFRESH_MS while the dialog runs.
    const guint timer = gtk_timeout_add(DALI_REFRESH_MS, updateDaliList, nullptr);
    gtk_dialog_run(GTK_DIALOG(daliDialog));
    // The timer is removed before the widgets are destroyed and the pointers are cleared, so
    // updateDaliList never touches a destroyed list.
    g_source_remove(timer);
    gtk_widget_destroy(daliDialog);
    daliDialog = nullptr;
    daliList = nullptr;
    scrolledDaliList = nullptr;
    return 0;
}

GtkWidget* getDaliPanel(dev_record* record, GtkWidget* window)
{
    daliDevice = record;
    GtkWidget* frame = gtk_frame_new("DALI setup");
    GtkWidget* box = gtk_hbox_new(FALSE, 2);
    gtk_container_add(GTK_CONTAINER(frame), box);
    gtk_box_pack_start(GTK_BOX(box), getDaliList(record), TRUE, TRUE, 2);
    gtk_box_pack_start(GTK_BOX(box), getButtonsDaliPanel(window), FALSE, TRUE, 2);
    gtk_widget_show(box);
    gtk_widget_show(frame);
    return frame;
}

GtkWidget* getDaliList(dev_record*)
{
    // A new list starts with no row selected, so the setup buttons act on nothing until a row is
    // clicked.
    selectedDali = -1;
    scrolledDaliList = gtk_scrolled_window_new(nullptr, nullptr);
    // The vertical scrollbar is always shown.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolledDaliList), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    const gchar* titles[DALI_LIST_COLUMNS];
    for (int c = 0; c < DALI_LIST_COLUMNS; ++c) {
        titles[c] = columns[c].title;
    }
    daliList = gtk_clist_new_with_titles(DALI_LIST_COLUMNS, const_cast<gchar**>(titles));
    g_signal_connect(daliList, "select_row", G_CALLBACK(selection_made_daliList), nullptr);
    GtkCList* list = GTK_CLIST(daliList);
    gtk_clist_set_shadow_type(list, GTK_SHADOW_NONE);
    for (int c = 0; c < DALI_LIST_COLUMNS; ++c) {
        gtk_clist_set_column_width(list, c, columns[c].width);
    }
    gtk_clist_set_row_height(list, 25);
    gtk_container_add(GTK_CONTAINER(scrolledDaliList), daliList);
    kit_listRoom(scrolledDaliList, list, 770, 135, SHOWN_ROWS);
    fitColumns();
    gtk_widget_show(daliList);
    gtk_widget_show(scrolledDaliList);
    return scrolledDaliList;
}

GtkWidget* getButtonsDaliPanel(GtkWidget* window)
{
    GtkWidget* fixed = gtk_fixed_new();
    GtkWidget* box = gtk_vbox_new(FALSE, 2);
    gtk_fixed_put(GTK_FIXED(fixed), box, 0, 0);
    gtk_box_pack_start(GTK_BOX(box), getButtonDaliRandomize(), FALSE, TRUE, 2);
    // window becomes the parent of the short-address and parameter dialogs.
    GtkWidget* const others[] = {getButtonDaliSearch(), getButtonDaliRead(), getButtonDaliShortSetup(window),
                                 getButtonDaliParamSetup(window)};
    for (GtkWidget* button : others) {
        gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 2);
    }
    gtk_widget_show(box);
    gtk_widget_show(fixed);
    return fixed;
}

void dali_rowTexts(const dev_record* record, int k, char (&cells)[DALI_LIST_COLUMNS][16])
{
    const dali_entry& e = record->dali[k];
    const dali_param& p = e.param;
    // Each cell holds 15 characters and the NUL.
    const int size = sizeof cells[0];
    std::snprintf(cells[0], size, "%3d", k + 1);
    // Shows the short address in hex and decimal: 63 gives "0x3F= 63".
    std::snprintf(cells[1], size, "0x%02X=%3d", e.shortAddr, e.shortAddr);
    // Masked to 24 bits, so the text is at most six hex digits.
    std::snprintf(cells[2], size, "%06X", static_cast<unsigned>(e.longAddr & 0xFFFFFF));
    // Seven values fill columns 3 to 9, so DALI_LIST_COLUMNS must stay 10. A fade of 0x37 becomes
    // time 3 and rate 7.
    const int numbers[] = {p.physMin, p.levelMax, p.levelMin, p.levelPowerOn, p.levelFail, p.fade >> 4, p.fade & 0x0F};
    for (int c = 3; c < DALI_LIST_COLUMNS; ++c) {
        std::snprintf(cells[c], size, "%d", numbers[c - 3]);
    }
}

// Sets the cells of an existing row whose text differs.
static void updateRow(GtkCList* list, int row, char (&cells)[DALI_LIST_COLUMNS][16])
{
    for (int c = 0; c < DALI_LIST_COLUMNS; ++c) {
        gchar* shown = nullptr;
        // A cell with no text or with different text is rewritten; an equal cell is left alone.
        if (!gtk_clist_get_text(list, row, c, &shown) || !shown || std::strcmp(shown, cells[c]) != 0) {
            gtk_clist_set_text(list, row, c, cells[c]);
        }
    }
}

gboolean updateDaliList(gpointer)
{
    // Returning TRUE keeps the timer running, even while nothing is shown.
    if (!daliList || !daliDevice) {
        return TRUE;
    }
    GtkCList* list = GTK_CLIST(daliList);
    const int rowsBefore = list->rows;
    // Rows are only appended or updated here, never removed; clearList empties the list before a
    // read.
    for (int k = 0; k < dali_entries(daliDevice); ++k) {
        char cells[DALI_LIST_COLUMNS][16];
        dali_rowTexts(daliDevice, k, cells);
        if (k < list->rows) {
            updateRow(list, k, cells);
        } else {
            gchar* texts[DALI_LIST_COLUMNS];
            for (int c = 0; c < DALI_LIST_COLUMNS; ++c) {
                texts[c] = cells[c];
            }
            gtk_clist_append(list, texts);
        }
    }
    // Columns are refitted only when rows were added.
    if (list->rows != rowsBefore) {
        fitColumns();
    }
    return TRUE;
}

// Only the row is kept; the setup buttons read it through selectedDali.
void selection_made_daliList(GtkWidget*, gint row, gint, GdkEventButton*, gpointer) { selectedDali = row; }

static void clearList()
{
    if (daliList) {
        gtk_clist_clear(GTK_CLIST(daliList));
    }
}

// Starts a randomize or a search on the converter shown, then reads its list;
// tells the user when the converter did not answer the request.
static void searchAndRead(uint8_t randomize)
{
    // With no device nothing is sent, but the list is still read.
    if (daliDevice && app_dali_search(daliDevice->uid, randomize) != 1) {
        char text[128];
        std::snprintf(text, sizeof text, "%08X did not answer the %s request: its DALI lamps were not %s.",
                      static_cast<unsigned>(daliDevice->uid), randomize ? "randomize" : "search",
                      randomize ? "given new long addresses" : "searched");
        messageError(text);
    }
    // The list is read whether or not the request was answered.
    daliButtonReadAction();
}

void daliButtonRandomizeAction() { searchAndRead(0xFF); }

void daliButtonSearchAction() { searchAndRead(0); }

void daliButtonReadAction()
{
    // Emptied first, so the timer refills it from the record that the read leaves.
    clearList();
    // Reads the converter named by selected_dev, not daliDevice. The read is synchronous, and the
    // list fills at the next timer tick.
    read_dali_from_dev(static_cast<uint32_t>(selected_dev.load()));
}

GtkWidget* getButtonDaliRandomize()
{
    daliButtonRandomize = kit_button("Randomize", G_CALLBACK(kit_clicked<daliButtonRandomizeAction>));
    return daliButtonRandomize;
}

GtkWidget* getButtonDaliSearch()
{
    daliButtonSearch = kit_button("Search", G_CALLBACK(kit_clicked<daliButtonSearchAction>));
    return daliButtonSearch;
}

GtkWidget* getButtonDaliRead()
{
    daliButtonRead = kit_button("Read DALI", G_CALLBACK(kit_clicked<daliButtonReadAction>));
    return daliButtonRead;
}
