#include "jobs/report_list.h"

#include <cstdio>
#include <cstring>

// Room for one item or the last line of a cut list.
static constexpr size_t LINE_SIZE = 32;

static size_t moreLine(char* line, int left)
{
    return left > 0 ? static_cast<size_t>(std::snprintf(line, LINE_SIZE, REPORT_MORE_FORMAT, left)) : 0;
}

static size_t itemText(char* line, const char* itemFormat, uint32_t item)
{
    return static_cast<size_t>(std::snprintf(line, LINE_SIZE, itemFormat, item));
}

static size_t append(char* text, size_t len, const char* line, size_t lineLen)
{
    std::memcpy(text + len, line, lineLen + 1);
    return len + lineLen;
}

// True when head (len characters) and every item fit within size.
static bool wholeListFits(size_t len, size_t size, const char* itemFormat, const uint32_t* items, int count)
{
    char line[LINE_SIZE];
    for (int i = 0; i < count && len < size; ++i) {
        len += itemText(line, itemFormat, items[i]);
    }
    return len < size;
}

int report_list(char* text, size_t size, const char* head, const char* itemFormat, const uint32_t* items, int count)
{
    if (size == 0) {
        return 0;
    }
    size_t len = static_cast<size_t>(std::snprintf(text, size, "%s", head));
    len = len < size ? len : size - 1;
    const bool whole = wholeListFits(len, size, itemFormat, items, count);
    for (int i = 0; i < count; ++i) {
        char item[LINE_SIZE];
        char more[LINE_SIZE];
        const size_t itemLen = itemText(item, itemFormat, items[i]);
        // A cut list keeps room for the line about the items after this one;
        // the previous item kept room for the line about this one and the rest.
        if (!whole && len + itemLen + moreLine(more, count - i - 1) >= size) {
            const size_t moreLen = moreLine(more, count - i);
            if (len + moreLen < size) {
                append(text, len, more, moreLen);
            }
            return i;
        }
        len = append(text, len, item, itemLen);
    }
    return count;
}
