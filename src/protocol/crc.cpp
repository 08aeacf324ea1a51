/*
 * Computes the 16-bit CRC of CRC frames one byte at a time, starting from 0.
 */
#include "protocol/crc.h"

uint16_t crc_ccitt_update(uint16_t crc, uint8_t b)
{
    uint8_t x = b ^ static_cast<uint8_t>(crc & 0xFF);
    x ^= static_cast<uint8_t>(x << 4);
    return static_cast<uint16_t>(((x << 8) | (crc >> 8)) ^ (x >> 4) ^ (x << 3));
}

int get_CRC(const uint8_t* block, int count)
{
    uint16_t crc = 0;
    // A count of 65537 reads only 1 byte.
    int n = count & 0xFFFF;
    for (int i = 0; i < n; ++i) {
        crc = crc_ccitt_update(crc, block[i]);
    }
    return crc;
}
