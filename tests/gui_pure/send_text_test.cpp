// How "Send" reads the level entry and the address list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/send_text.h"

namespace {

// Leading zeros are dropped ("007" is 7); a number above 255, even one too long for an int, gives
// 0, while empty or non-numeric text gives -1.
TEST(SendText, Level)
{
    struct Case {
        const char* text;
        int level;
    } cases[] = {
        {"0", 0}, {"200", 200}, {"255", 255}, {"007", 7}, {"256", 0}, {"999", 0},
        {"", -1}, {"x", -1}, {"99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sendText_level(c.text), c.level) << "\"" << c.text << "\"";
    }
}

TEST(SendText, AddressList)
{
    struct Case {
        const char* text;
        std::vector<int> addresses;
    } cases[] = {
        {"1,5 9", {1, 5, 9}},
        {" 5", {5}},
        {"5,", {5}},
        {"1,, 2   3", {1, 2, 3}},
        {"512 513 0", {512, -1, -1}},
        {"99999999999999999999,4", {-1, 4}},
        {"", {}},
        {" , ", {}},
    };
    // Commas and spaces both separate, and repeated or trailing separators add nothing; an address
    // outside 1 to 512, or too long to read, stays in its place as -1 instead of being dropped.
    for (const Case& c : cases) {
        int got[8] = {};
        int count = sendText_addresses(c.text, got, 8);
        EXPECT_EQ(std::vector<int>(got, got + count), c.addresses) << "\"" << c.text << "\"";
    }
}

// The return value counts all five addresses read although only three are stored.
TEST(SendText, AddressListStoresNoMoreThanItsRoom)
{
    int guard = 77;  // would be overwritten by a fourth address if the bound failed
    int room[4] = {0, 0, 0, guard};
    EXPECT_EQ(sendText_addresses("1 2 3 4 5", room, 3), 5);
    EXPECT_EQ(std::vector<int>(room, room + 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(room[3], guard);
}

TEST(SendText, WhereALevelDidNotGoOut)
{
    struct Case {
        std::vector<int> addresses;
        size_t size;
        const char* text;
    } cases[] = {
        {{5}, 100, "level 7 did not go out to 5."},
        {{1, 5, 9}, 100, "level 7 did not go out to 1, 5, 9."},
        {{-1}, 100, "level 7 did not go out to all shutters."},
        {{3, -1}, 100, "level 7 did not go out to 3, all shutters."},
        // The whole sentence has 50 characters.
        {{100, 200, 300, 400, 500}, 51, "level 7 did not go out to 100, 200, 300, 400, 500."},
        {{100, 200, 300, 400, 500}, 50, "level 7 did not go out to 100, 200 and 3 more."},
        {{100, 200, 300, 400, 500}, 46, "level 7 did not go out to 100 and 4 more."},
        {{100, 200, 300, 400, 500}, 41, "level 7 did not go out to 5 addresses."},
        {{100, 200, 300, 400, 500}, 38, ""},
        {{1, 5, 9}, 34, ""},
        {{}, 100, "level 7 did not go out to ."},
    };
    // The size is the room including the terminator, so each text must be shorter than it; -1
    // reads as "all shutters". The full sentence of 50 characters needs 51; at 50 it names 100 and
    // 200 plus "and 3 more" (46 characters), at 46 only 100 with "and 4 more" (41), at 41 just "5
    // addresses." (38), and at 38 nothing fits, so the text is empty.
    for (const Case& c : cases) {
        const std::string text = sendText_notSent(c.size, 7, c.addresses.data(), static_cast<int>(c.addresses.size()));
        EXPECT_EQ(text, c.text) << c.size;
        EXPECT_LT(text.size(), c.size);
    }
}

TEST(SendText, ALongListIsCutToItsRoom)
{
    std::vector<int> addresses;
    for (int a = 100; a < 227; ++a) {
        addresses.push_back(a);
    }
    const std::string text = sendText_notSent(256, 255, addresses.data(), static_cast<int>(addresses.size()));
    EXPECT_LT(text.size(), 256u);
    EXPECT_EQ(text.rfind("level 255 did not go out to 100, 101, ", 0), 0u) << text;
    const size_t and_ = text.find(" and ");
    ASSERT_NE(and_, std::string::npos) << text;
    // The 127 addresses run from 100 to 226; the commas before " and " plus one give how many are
    // named, and the rest must be the number of "more".
    const int named = static_cast<int>(std::count(text.begin(), text.begin() + and_, ',')) + 1;
    EXPECT_EQ(text.substr(and_), " and " + std::to_string(127 - named) + " more.");
    EXPECT_GT(text.size(), 256u - 12) << "as many as fit are named";
}

}  // namespace
