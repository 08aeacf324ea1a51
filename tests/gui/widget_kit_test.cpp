// The widget kit's sizes: a smallest size that lets what a widget holds ask
// for more, and lists whose columns and rows fit what they show.
#include "dialogs/widget_kit.h"

#include "window_driver.h"

namespace {

// A shown window holding child; the child's allocation once laid out.
GtkAllocation laidOut(GtkWidget* child, GtkWidget** window)
{
    *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(*window), child);
    gtk_widget_show_all(*window);
    flushEvents();
    GtkAllocation a;
    gtk_widget_get_allocation(child, &a);
    return a;
}

TEST_F(WindowTest, AtLeastKeepsTheSmallestSizeAndGrowsToWhatTheWidgetNeeds)
{
    GtkRequisition label;
    GtkWidget* probe = gtk_label_new("A caption of some length");
    gtk_widget_size_request(probe, &label);
    gtk_widget_destroy(probe);
    const struct {
        int width, height;  // asked for at least
        int wantWidth, wantHeight;
    } cases[] = {
        {label.width + 50, label.height + 20, label.width + 50, label.height + 20},  // larger than the text
        {label.width / 2, label.height / 2, label.width, label.height},              // the text needs more
        {-1, label.height + 7, label.width, label.height + 7},                       // one side only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        GtkWidget* caption = gtk_label_new("A caption of some length");
        kit_atLeast(caption, c.width, c.height);
        GtkWidget* window = nullptr;
        const GtkAllocation a = laidOut(caption, &window);
        EXPECT_EQ(a.width, c.wantWidth);
        EXPECT_EQ(a.height, c.wantHeight);
        gtk_widget_destroy(window);
    }
}

TEST_F(WindowTest, ListColumnsFitTheirTitlesAndCellsAndTheListRoomShowsThem)
{
    const gchar* titles[] = {"A title much wider than its width", "#"};
    GtkWidget* list = gtk_clist_new_with_titles(2, const_cast<gchar**>(titles));
    const gchar* row[] = {"x", "a cell wider than the title"};
    for (int i = 0; i < 12; ++i) {
        gtk_clist_append(GTK_CLIST(list), const_cast<gchar**>(row));
    }
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    gtk_container_add(GTK_CONTAINER(scrolled), list);
    kit_listRoom(scrolled, GTK_CLIST(list), 100, 50, 8);
    GtkWidget* window = nullptr;
    laidOut(scrolled, &window);
    const int minWidths[] = {40, 300};
    kit_fitColumns(GTK_CLIST(list), minWidths);
    GtkCList* l = GTK_CLIST(list);
    EXPECT_EQ(l->column[0].width, gtk_clist_optimal_column_width(l, 0)) << "the title asks for more than 40";
    EXPECT_EQ(l->column[1].width, 300) << "the cell needs less than 300";
    // The window grows once the display has answered its resize.
    GtkAdjustment* across = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled));
    EXPECT_TRUE(runLoopUntil(
        [&] { return gtk_adjustment_get_upper(across) <= gtk_adjustment_get_page_size(across); }))
        << gtk_adjustment_get_upper(across) << " wide, " << gtk_adjustment_get_page_size(across) << " in sight";
    GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    EXPECT_GE(gtk_adjustment_get_page_size(down), 8.0 * (l->row_height + 1));
    EXPECT_LT(gtk_adjustment_get_page_size(down), 9.0 * (l->row_height + 1)) << "eight rows, not all twelve";
    gtk_widget_destroy(window);
}

}  // namespace
