/*
 * Checks the 16-bit CRC helpers: get_CRC against the check value 0x2189 for "123456789", against a
 * zero count and against a level frame, and crc_ccitt_update as the single-byte step that, started
 * from 0, builds the same value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/crc.h"

namespace {

const uint8_t* bytesOf(const char* text)
{
    return reinterpret_cast<const uint8_t*>(text);
}

TEST(Crc, KermitCheckValueAndEmptyBlock)
{
    EXPECT_EQ(get_CRC(bytesOf("123456789"), 9), 0x2189);
    EXPECT_EQ(get_CRC(bytesOf("123456789"), 0), 0);
}

TEST(Crc, UpdateIsTheStepOfTheBlockCrc)
{
    uint16_t crc = 0;
    for (const uint8_t* b = bytesOf("123456789"); *b; ++b) {
        crc = crc_ccitt_update(crc, *b);
    }
    EXPECT_EQ(crc, 0x2189);
}

// The count 65545 gives the value for the first nine bytes alone, so the count is taken modulo
// 65536 (65545 mod 65536 = 9) and the zero tail is never summed.
TEST(Crc, CountIsTakenModulo65536)
{
    std::vector<uint8_t> block(65536 + 9, 0);
    std::memcpy(block.data(), "123456789", 9);
    EXPECT_EQ(get_CRC(block.data(), 65536 + 9), 0x2189);
}

TEST(Crc, LevelFrameToAllAtHalf)
{
    uint8_t frame[74] = {0x91, 0x5E, 0x3C, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0xFF, 0x4F, 0x42, 0x4E, 0x76, 0x80};
    EXPECT_EQ(get_CRC(frame, 74), 0x067F);
}

}  // namespace
