#include "jobs/report_list.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Room for one item or the last line of a cut list.
static constexpr size_t LINE_SIZE = 32;

static size_t moreLine(char* line, int left)
{
    return left > 0 ? static_cast<size_t>(std::snprintf(line, LINE_SIZE, REPORT_MORE_FORMAT, left)) : 0;
}

static size_t append(char* text, size_t len, const char* line, size_t lineLen)
{
    std::memcpy(text + len, line, lineLen + 1);
    return len + lineLen;
}

// True when head (len characters) and every line fit within size.
static bool wholeListFits(size_t len, size_t size, const std::vector<std::string>& lines)
{
    for (size_t i = 0; i < lines.size() && len < size; ++i) {
        len += lines[i].size();
    }
    return len < size;
}

int report_lines(char* text, size_t size, const char* head, const std::vector<std::string>& lines)
{
    if (size == 0) {
        return 0;
    }
    size_t len = static_cast<size_t>(std::snprintf(text, size, "%s", head));
    len = len < size ? len : size - 1;
    const bool whole = wholeListFits(len, size, lines);
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
        char more[LINE_SIZE];
        const std::string& line = lines[static_cast<size_t>(i)];
        // A cut list keeps room for the line about the items after this one;
        // the previous item kept room for the line about this one and the rest.
        if (!whole && len + line.size() + moreLine(more, count - i - 1) >= size) {
            const size_t moreLen = moreLine(more, count - i);
            if (len + moreLen < size) {
                append(text, len, more, moreLen);
            }
            return i;
        }
        len = append(text, len, line.c_str(), line.size());
    }
    return count;
}

int report_list(char* text, size_t size, const char* head, const char* itemFormat, const uint32_t* items, int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        char line[LINE_SIZE];
        std::snprintf(line, sizeof line, itemFormat, items[i]);
        lines.emplace_back(line);
    }
    return report_lines(text, size, head, lines);
}
