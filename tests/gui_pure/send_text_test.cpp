// How "Send" reads the level entry and the address list.
#include <gtest/gtest.h>

#include <vector>

#include "gui/send_text.h"

namespace {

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
    for (const Case& c : cases) {
        int got[8] = {};
        int count = sendText_addresses(c.text, got, 8);
        EXPECT_EQ(std::vector<int>(got, got + count), c.addresses) << "\"" << c.text << "\"";
    }
}

TEST(SendText, AddressListStoresNoMoreThanItsRoom)
{
    int guard = 77;  // would be overwritten by a fourth address if the bound failed
    int room[4] = {0, 0, 0, guard};
    EXPECT_EQ(sendText_addresses("1 2 3 4 5", room, 3), 5);
    EXPECT_EQ(std::vector<int>(room, room + 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(room[3], guard);
}

}  // namespace
