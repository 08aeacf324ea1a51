/*
 * Supplies the main window's fixed title and loads an image file into a pixbuf, printing the
 * loader's message when loading fails.
 */
#include "gui/icon.h"

#include <cstdio>

static const char title[] = "REZ Azoraza Dizevov 1.1.";
// Keeps TITLE_SIZE equal to the title's length plus its NUL.
static_assert(sizeof title == TITLE_SIZE);

void getTitle(char* buffer, size_t size)
{
    if (size > 0) {
        std::snprintf(buffer, size, "%s", title);
    }
}

GdkPixbuf* create_pixbuf(const gchar* path)
{
    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(path, &error);
    if (!image) {
        fprintf(stderr, "%s\n", error->message);
        g_error_free(error);
    }
    return image;
}
