// The report of "Read all setup" and how it is cut to the message slot.
#include "gui/setup_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jobs/gui_state.h"

namespace {

// Consecutive UIDs counting up from first. From 0x7FFFFF00 each one prints as eight hex digits;
// from 0x1000000 each prints as seven.
std::vector<uint32_t> uids(int count, uint32_t first)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(first + static_cast<uint32_t>(i));
    }
    return out;
}

// Builds the expected text for a report that lists the first listed UIDs: the head, then one "
// %X\n" line per UID (0x10 gives " 10\n"). The caller appends the tail that counts the rest.
std::string listing(const std::vector<uint32_t>& failed, size_t listed)
{
    std::string text = SETUP_REPORT_HEAD;
    for (size_t i = 0; i < listed; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, " %X\n", failed[i]);
        text += line;
    }
    return text;
}

TEST(SetupReport, ListsWhatFitsTheSlotAndCountsTheRest)
{
    std::vector<uint32_t> exact = uids(40, 0x7FFFFF00);  // 40 lines of 10 characters
    for (uint32_t uid : uids(8, 0x1000000)) {             // and 8 of 9: 39 + 472 = 511
        exact.push_back(uid);
    }
    // One UID more, whose line " 5\n" puts the full text 3 characters past 511. The list then
    // drops to 46 lines: 39 + 400 + 54 plus the 17-character tail is 510, while 47 lines would
    // come to 519.
    std::vector<uint32_t> overExact = exact;
    overExact.push_back(5);
    struct Case {
        const char* what;
        std::vector<uint32_t> failed;
        size_t listed;
        std::string tail;
    } cases[] = {
        {"two", {0x10, 0x12345678}, 2, ""},
        {"47 of eight digits fill 509 characters", uids(47, 0x7FFFFF00), 47, ""},
        {"exactly 511 characters", exact, 48, ""},
        {"three characters over", overExact, 46, " ... and 3 more.\n"},
        {"48 of eight digits", uids(48, 0x7FFFFF00), 45, " ... and 3 more.\n"},
        {"a full table", uids(200, 0x7FFFFF00), 45, " ... and 155 more.\n"},
    };
    // For "48 of eight digits", all lines would take 39 + 480 = 519 characters. Forty-five lines
    // plus the 17-character tail give 506, and 46 would give 516, so 45 are listed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is exactly the message slot's size, so the report must fit the slot with its
        // terminator.
        char text[MESSAGE_SIZE];
        const int omitted = setupReport_format(text, sizeof text, c.failed.data(), static_cast<int>(c.failed.size()));
        // The returned count is the number of UIDs left out of the listing, and it is zero when
        // all of them fit.
        EXPECT_EQ(omitted, static_cast<int>(c.failed.size() - c.listed));
        EXPECT_EQ(std::string(text), listing(c.failed, c.listed) + c.tail);
        EXPECT_LE(std::string(text).size(), static_cast<size_t>(MESSAGE_SIZE - 1));
    }
}

TEST(SetupReport, SmallBufferIsNeverOverrun)
{
    const std::vector<uint32_t> failed = uids(10, 0x7FFFFF00);
    // The sizes run from room for the terminator alone, through the head and its terminator with
    // no room for a line, to sizes that hold a few lines. Ten lines need 139 characters, so every
    // size here must leave some out.
    for (size_t size : {size_t{1}, size_t{20}, sizeof SETUP_REPORT_HEAD, size_t{60}, size_t{75}}) {
        SCOPED_TRACE(size);
        // Eight guard bytes past the stated size: any write beyond the size changes text[size]
        // from '#'.
        std::vector<char> text(size + 8, '#');
        const int omitted = setupReport_format(text.data(), size, failed.data(), 10);
        EXPECT_EQ(text[size], '#') << "wrote past the buffer";
        // The terminator must fall inside the stated size.
        EXPECT_LT(std::string(text.data()).size(), size);
        EXPECT_GT(omitted, 0);
    }
}

}  // namespace
