// Validated numeric entries: the "changed" handler that keeps an entry's text
// a number, or a list of numbers separated by spaces or commas, within a
// range. An edit that breaks the rule is undone at once, so the entry always
// shows its last accepted text.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

// Room of the last accepted text; an entry using the handler holds at most
// ENTRY_TEXT_SIZE - 1 characters.
constexpr int ENTRY_TEXT_SIZE = 256;

// The validation record of one entry. The module that builds the entry owns
// it, and it outlives the entry (static storage).
struct EntryData {
    char lastText[ENTRY_TEXT_SIZE];  // last accepted text, empty at first
    int32_t min;                     // smallest number accepted
    int32_t max;                     // largest number accepted
    int32_t listMode;                // 0: one number; otherwise a list
    int32_t busy;                    // nonzero while the handler runs
};

// The check itself: whether text is accepted for the range min..max, as one
// number (listMode 0) or as a list. An empty text is always accepted.
bool entryTextAccepted(const char* text, int32_t min, int32_t max, int32_t listMode);

// The "changed" handler; data is the entry's EntryData. Connect it before
// setting the entry's initial text.
void event_changed(GtkEditable* entry, gpointer data);

// A shown entry of at most maxLength characters, validated by record: the
// handler is connected, then text is set (and passes the check: a rejected
// text leaves the record's last accepted text).
GtkWidget* event_newEntry(EntryData* record, const char* text, int maxLength);

// An entry that keeps whatever is typed (at most maxLength characters) and
// shows whether record's range accepts it (a longer text is shown whole): a text the range refuses turns the
// entry red, so that nothing typed is dropped without a word. The window
// refuses it when the user confirms. The record must outlive the entry; its
// lastText and busy are not used.
GtkWidget* event_newMarkedEntry(const EntryData* record, const char* text, int maxLength);
// Whether the marked entry's text is refused by its range (and shown red).
bool event_entryRefused(GtkWidget* entry);
