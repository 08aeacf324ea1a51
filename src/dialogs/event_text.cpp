/*
 * Checks whether an entry's text is a number, or a list of numbers, inside a range, and uses that
 * check in two kinds of GTK entry. Entries from event_newEntry undo each refused edit through
 * event_changed, which restores the EntryData's last accepted text. Entries from
 * event_newMarkedEntry keep any text and only colour it, finding their range through object data
 * stored under RANGE_KEY.
 */
#include "dialogs/event_text.h"

#include <algorithm>
#include <climits>
#include <cstring>

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the run of digits at *p and moves *p past it. The value, or -1 when
// the run does not fit a 32-bit signed int (then it is out of any range).
static int64_t readRun(const char** p)
{
    int64_t value = 0;
    bool tooLong = false;
    for (; isDigit(**p); ++*p) {
        value = value * 10 + (**p - '0');
        // The value is reset once it passes INT32_MAX, so further digits cannot overflow int64_t;
        // the flag alone decides the result.
        if (value > INT32_MAX) {
            tooLong = true;
            value = 0;
        }
    }
    return tooLong ? -1 : value;
}

static bool inRange(int64_t value, int32_t min, int32_t max)
{
    // The value must not be negative even when min is, which also refuses the -1 that readRun
    // gives for an overlong run.
    return value >= 0 && value >= min && value <= max;
}

static bool singleAccepted(const char* text, int32_t min, int32_t max)
{
    const char* p = text;
    int64_t value = readRun(&p);
    return *p == '\0' && inRange(value, min, max);
}

// The number at the start after any leading spaces, 0 when no digit is there.
static int64_t leadingValue(const char* text)
{
    const char* p = text;
    while (*p == ' ') {
        ++p;
    }
    return isDigit(*p) ? readRun(&p) : 0;
}

static bool listAccepted(const char* text, int32_t min, int32_t max)
{
    for (const char* p = text; *p;) {
        if (isDigit(*p)) {
            if (!inRange(readRun(&p), min, max)) {
                return false;
            }
        } else if (*p == ' ' || *p == ',') {
            ++p;
        } else {
            return false;
        }
    }
    // Besides every number, the first one is checked again; a text of separators only, such as ",
    // ", gives 0, so it passes only when 0 is in the range.
    return inRange(leadingValue(text), min, max);
}

bool entryTextAccepted(const char* text, int32_t min, int32_t max, int32_t listMode)
{
    if (*text == '\0') {
        return true;
    }
    return listMode == 0 ? singleAccepted(text, min, max) : listAccepted(text, min, max);
}

static void keepText(EntryData* record, const char* text)
{
    std::strncpy(record->lastText, text, sizeof record->lastText - 1);
    record->lastText[sizeof record->lastText - 1] = '\0';
}

void event_changed(GtkEditable* entry, gpointer data)
{
    EntryData* record = static_cast<EntryData*>(data);
    if (record->busy) {
        return;  // the change made by the undo below
    }
    record->busy = 1;
    GtkEntry* e = GTK_ENTRY(entry);
    if (!entryTextAccepted(gtk_entry_get_text(e), record->min, record->max, record->listMode)) {
        gtk_entry_set_text(e, record->lastText);
    }
    // Stored after the check either way, so lastText holds the new text when it passed or the
    // restored one when it did not; keepText cuts it at 255 characters.
    keepText(record, gtk_entry_get_text(e));
    record->busy = 0;
}

GtkWidget* event_newEntry(EntryData* record, const char* text, int maxLength)
{
    GtkWidget* entry = gtk_entry_new_with_max_length(maxLength);
    g_signal_connect(entry, "changed", G_CALLBACK(event_changed), record);
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    gtk_widget_show(entry);
    return entry;
}

static const char* const RANGE_KEY = "event-range";

bool event_entryRefused(GtkWidget* entry)
{
    const EntryData* range = static_cast<const EntryData*>(g_object_get_data(G_OBJECT(entry), RANGE_KEY));
    return range && !entryTextAccepted(gtk_entry_get_text(GTK_ENTRY(entry)), range->min, range->max, range->listMode);
}

static void markRefused(GtkEditable* editable, gpointer)
{
    GtkWidget* entry = GTK_WIDGET(editable);
    GdkColor red;
    gdk_color_parse("#FF8080", &red);
    // A null colour removes the red base again, so a text corrected after a refusal returns to the
    // normal look.
    gtk_widget_modify_base(entry, GTK_STATE_NORMAL, event_entryRefused(entry) ? &red : nullptr);
}

GtkWidget* event_newMarkedEntry(const EntryData* record, const char* text, int maxLength)
{
    // A longer text (a device's value out of range) is shown whole.
    GtkWidget* entry = gtk_entry_new_with_max_length(std::max(maxLength, static_cast<int>(std::strlen(text))));
    // The record is stored without a copy; event_entryRefused reads it back by RANGE_KEY on every
    // change of the text.
    g_object_set_data(G_OBJECT(entry), RANGE_KEY, const_cast<EntryData*>(record));
    g_signal_connect(entry, "changed", G_CALLBACK(markRefused), nullptr);
    gtk_entry_set_text(GTK_ENTRY(entry), text);
    markRefused(GTK_EDITABLE(entry), nullptr);
    gtk_widget_show(entry);
    return entry;
}
