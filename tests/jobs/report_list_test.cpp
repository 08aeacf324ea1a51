// A list of UIDs under a head line, fitted to the message slot.
#include "jobs/report_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/gui_state.h"

namespace {

const char* const HEAD = "DALI setup error on device(s):\n";  // 31 characters

std::vector<uint32_t> uids(int count)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(0x0C0A0001u + static_cast<uint32_t>(i));
    }
    return out;
}

std::string listOf(int from, int to)
{
    std::string out;
    for (int i = from; i < to; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, " %08X\n", 0x0C0A0001u + static_cast<unsigned>(i));
        out += line;
    }
    return out;
}

TEST(ReportList, ListsWhatFitsAndSaysHowManyMoreWereLeftOut)
{
    struct Case {
        int count;
        int listed;
        std::string tail;
    } cases[] = {
        {0, 0, ""},
        {1, 1, ""},
        {48, 48, ""},  // 31 + 48 x 10 = 511 characters: the slot is full
        {49, 46, " ... and 3 more\n"},
        {50, 46, " ... and 4 more\n"},
        {200, 46, " ... and 154 more\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        char text[MESSAGE_SIZE];
        const auto items = uids(c.count);
        EXPECT_EQ(report_list(text, sizeof text, HEAD, " %08X\n", items.data(), c.count), c.listed);
        EXPECT_EQ(std::string(text), HEAD + listOf(0, c.listed) + c.tail);
        EXPECT_LE(std::string(text).size(), static_cast<size_t>(MESSAGE_SIZE - 1));
    }
}

// Whatever the size, the text ends within it and its count adds up.
TEST(ReportList, EveryItemIsListedOrCountedWithinAnySize)
{
    const auto items = uids(30);
    for (size_t size = 40; size <= 400; size += 7) {
        SCOPED_TRACE(size);
        std::string text(size + 8, '#');
        const int listed = report_list(text.data(), size, "Head:\n", " %X\n", items.data(), 30);
        ASSERT_EQ(text[size], '#');  // nothing written past the size
        const std::string shown(text.c_str());
        ASSERT_LT(shown.size(), size);
        int more = 0;
        const size_t at = shown.find(" ... and ");
        if (listed < 30) {
            ASSERT_NE(at, std::string::npos) << shown;
            more = std::stoi(shown.substr(at + 9));
        }
        EXPECT_EQ(listed + more, 30) << shown;
    }
}

}  // namespace

namespace {

// Lines of their own lengths: the list is cut where the next line and the
// line about the rest no longer fit, never in the middle of a line.
TEST(ReportLines, ListsWholeLinesAndCountsTheRest)
{
    const std::string head = "Head:\n";  // 6 characters
    const std::vector<std::string> lines = {std::string(20, 'a') + "\n", std::string(30, 'b') + "\n",
                                            std::string(10, 'c') + "\n"};
    struct Case {
        size_t size;
        int listed;
        std::string text;
    } cases[] = {
        {6 + 21 + 31 + 11 + 1, 3, head + lines[0] + lines[1] + lines[2]},  // all fit exactly
        {6 + 21 + 31 + 11, 1, head + lines[0] + " ... and 2 more\n"},
        {6 + 21 + 16 + 1, 1, head + lines[0] + " ... and 2 more\n"},
        {6 + 21 + 16, 0, head + " ... and 3 more\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string text(c.size + 4, '#');
        EXPECT_EQ(report_lines(text.data(), c.size, head.c_str(), lines), c.listed);
        EXPECT_EQ(std::string(text.c_str()), c.text);
        EXPECT_EQ(text[c.size], '#');
    }
}

}  // namespace
