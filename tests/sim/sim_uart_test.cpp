#include <gtest/gtest.h>

#include "sim/sim_uart.h"

TEST(SimUart, CharacterTimesAtDmxAndBreakRates)
{
    EXPECT_EQ(sim_byteTime(250000), 44000);
    EXPECT_EQ(sim_byteTime(15625), 704000);
    EXPECT_EQ(sim_bitOffset(250000, 1), 4000);
    EXPECT_EQ(sim_bitOffset(15625, 9), 576000);
    EXPECT_EQ(sim_bitOffset(9600, 1), 104167);  // rounded to the nearest ns
}

TEST(SimUart, BitsOfACharacterAreStartDataLsbFirstAndTwoStops)
{
    const uint8_t value = 0xA5;  // 1010 0101
    const bool expected[SIM_BITS_PER_BYTE] = {false, true, false, true, false, false, true, false, true, true, true};
    for (int k = 0; k < SIM_BITS_PER_BYTE; ++k) {
        EXPECT_EQ(sim_bitLevel(value, k), expected[k]) << "bit " << k;
    }
}

TEST(SimUart, LongestLowRun)
{
    struct Case {
        uint8_t value;
        int first;
        int count;
    };
    const Case cases[] = {
        {0x00, 0, 9},  // start bit and all data bits
        {0xFF, 0, 1},  // only the start bit
        {0x80, 0, 8},
        {0x01, 2, 7},  // bit 0 high breaks the run after the start bit
        {0xF1, 2, 3},
    };
    for (const Case& c : cases) {
        const SimLowRun run = sim_longestLow(c.value);
        EXPECT_EQ(run.first, c.first) << int(c.value);
        EXPECT_EQ(run.count, c.count) << int(c.value);
    }
}
