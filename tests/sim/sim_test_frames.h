// Frames as the controller sends them, for the tests of the simulated line.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/crc.h"

// The 76-byte level frame to a DMX address (0xFFFF: all).
inline std::vector<uint8_t> simLevelFrame(uint16_t address, uint8_t level)
{
    std::vector<uint8_t> f(76, 0);
    const uint8_t head[] = {0x91, 0x5E, 0x3C, 0x03, uint8_t(address & 0xFF), uint8_t(address >> 8),
                            0xFF, 0xFF, 0xFF, 0xFF, 0x4F, 0x42, 0x4E, 0x76, level};
    for (size_t i = 0; i < sizeof head; ++i) {
        f[i] = head[i];
    }
    const int crc = get_CRC(f.data(), 74);
    f[74] = uint8_t(crc & 0xFF);
    f[75] = uint8_t(crc >> 8);
    return f;
}

// A plain DMX frame: start code 0x00 and the channel values.
inline std::vector<uint8_t> simDmxFrame(std::vector<uint8_t> channels)
{
    channels.insert(channels.begin(), 0x00);
    return channels;
}
