#include "jobs/report_list.h"

#include <cstdio>
#include <cstring>

// Room for one item or the last line of a cut list.
static constexpr size_t LINE_SIZE = 32;

static size_t moreLine(char* line, int left)
{
    return left > 0 ? static_cast<size_t>(std::snprintf(line, LINE_SIZE, REPORT_MORE_FORMAT, left)) : 0;
}

int report_list(char* text, size_t size, const char* head, const char* itemFormat, const uint32_t* items, int count)
{
    if (size == 0) {
        return 0;
    }
    size_t len = static_cast<size_t>(std::snprintf(text, size, "%s", head));
    len = len < size ? len : size - 1;
    for (int i = 0; i < count; ++i) {
        char item[LINE_SIZE];
        char more[LINE_SIZE];
        const size_t itemLen = static_cast<size_t>(std::snprintf(item, sizeof item, itemFormat, items[i]));
        // This item must leave room for the line about those after it; the
        // previous one left room for the line about this one and the rest.
        if (len + itemLen + moreLine(more, count - i - 1) >= size) {
            const size_t moreLen = moreLine(more, count - i);
            if (len + moreLen < size) {
                std::memcpy(text + len, more, moreLen + 1);
            }
            return i;
        }
        std::memcpy(text + len, item, itemLen + 1);
        len += itemLen;
    }
    return count;
}
