/*
 * Builds the report of devices that did not answer, measuring the whole list first to learn
 * whether it must be cut. A cut list keeps room, before each UID is added, for the closing line
 * that counts the rest.
 */
#include "gui/setup_report.h"

#include <cstdio>
#include <cstring>

static const char* const MORE = " ... and %d more.\n";

static int moreLength(int omitted)
{
    return std::snprintf(nullptr, 0, MORE, omitted);
}

static int entryText(char (&entry)[16], uint32_t uid)
{
    return std::snprintf(entry, sizeof entry, " %X\n", static_cast<unsigned>(uid));
}

static int wholeLength(const uint32_t* failed, int count)
{
    int len = static_cast<int>(sizeof SETUP_REPORT_HEAD) - 1;
    for (int i = 0; i < count; ++i) {
        char entry[16];
        len += entryText(entry, failed[i]);
    }
    return len;
}

int setupReport_format(char* text, size_t size, const uint32_t* failed, int count)
{
    // With no room even for a terminator, nothing is written and every UID counts as left out.
    if (size == 0) {
        return count;
    }
    const int room = static_cast<int>(size) - 1;
    // When the whole list does not fit, every UID listed leaves room for the
    // closing line.
    const bool cut = wholeLength(failed, count) > room;
    int len = std::snprintf(text, size, "%s", SETUP_REPORT_HEAD);
    int listed = 0;
    for (; listed < count && len < room; ++listed) {
        char entry[16];
        const int n = entryText(entry, failed[listed]);
        // Example: with 3 UIDs after this one, 17 characters stay reserved for " ... and 3 more."
        // and its newline.
        const int reserve = cut ? moreLength(count - listed - 1) : 0;
        if (len + n + reserve > room) {
            break;
        }
        // Copying the terminator as well keeps text terminated after every entry.
        std::memcpy(text + len, entry, static_cast<size_t>(n) + 1);
        len += n;
    }
    const int omitted = count - listed;
    if (omitted > 0 && len + moreLength(omitted) <= room) {
        std::snprintf(text + len, size - static_cast<size_t>(len), MORE, omitted);
    }
    return omitted;
}
