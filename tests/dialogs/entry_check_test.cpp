// The rule of the validated numeric entries: which texts an entry accepts.
#include <gtest/gtest.h>

#include "dialogs/event_text.h"

namespace {

struct CheckCase {
    const char* text;
    int32_t min;
    int32_t max;
    int32_t listMode;
    bool accepted;
};

// The ranges in use: a level (0..255, one number), an address list (1..512),
// a patch address (1..512, one number).
const CheckCase cases[] = {
    {"", 0, 255, 0, true},
    {"", 1, 512, 10, true},
    {"0", 0, 255, 0, true},
    {"255", 0, 255, 0, true},
    {"256", 0, 255, 0, false},
    {"25a", 0, 255, 0, false},
    {"a", 0, 255, 0, false},
    {"-1", 0, 255, 0, false},
    {"12 ", 0, 255, 0, false},
    {" 12", 0, 255, 0, false},
    {"007", 1, 512, 0, true},
    {"0", 1, 512, 0, false},
    {"513", 1, 512, 0, false},
    {"1,512", 1, 512, 10, true},
    {"1 2 3", 1, 512, 10, true},
    {"1,513", 1, 512, 10, false},
    {",5", 1, 512, 10, false},
    {"0", 1, 512, 10, false},
    {"5,0", 1, 512, 10, false},
    {"5 ", 1, 512, 10, true},
    {"5,", 1, 512, 10, true},
    {" 5", 1, 512, 10, true},
    {"   ", 1, 512, 10, false},
    {"1,, 2   3, ,4", 1, 512, 10, true},
    {"1;2", 1, 512, 10, false},
    {"1,2x", 1, 512, 10, false},
    {",5", 0, 512, 10, true},  // with 0 allowed, no leading number is fine
    {"2147483647", 0, INT32_MAX, 0, true},
    {"2147483648", 0, INT32_MAX, 0, false},
    {"99999999999999999999", 0, INT32_MAX, 0, false},
    {"1 99999999999999999999", 1, INT32_MAX, 10, false},
    {"5", -10, 10, 0, true},
};

TEST(EntryCheck, AcceptsExactlyTheValidTexts)
{
    for (const CheckCase& c : cases) {
        EXPECT_EQ(entryTextAccepted(c.text, c.min, c.max, c.listMode), c.accepted)
            << "\"" << c.text << "\" in " << c.min << ".." << c.max << (c.listMode ? " (list)" : "");
    }
}

}  // namespace
