// The main window's title text and the loading of its icon.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>

// Room needed for the title with its terminating NUL.
constexpr size_t TITLE_SIZE = 25;

// Writes the window title into buffer (size bytes; at least TITLE_SIZE for the
// whole title, a smaller buffer gets it cut and terminated).
void getTitle(char* buffer, size_t size);
// Loads an image file; null when it cannot be loaded (the loader's message is
// printed to standard error).
GdkPixbuf* create_pixbuf(const gchar* path);
