#include <gtest/gtest.h>

#include <cstring>

#include "protocol/crc.h"

TEST(Crc, KermitCheckValueAndEmptyBlock)
{
    const char* digits = "123456789";
    EXPECT_EQ(get_CRC(reinterpret_cast<const uint8_t*>(digits), 9), 0x2189);
    EXPECT_EQ(get_CRC(reinterpret_cast<const uint8_t*>(digits), 0), 0);
}
