// Frames as the controller sends them, for the tests of the simulated line.
#pragma once

#include <cstdint>
#include <string>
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

// A firmware frame: type 0xFF (reboot) or 0xFE (block), target, sequence
// number and up to 64 data bytes (the rest zero).
inline std::vector<uint8_t> simFirmwareFrame(uint8_t type, uint16_t target, uint16_t sequence,
                                             const std::vector<uint8_t>& data = {})
{
    std::vector<uint8_t> f(76, 0);
    const uint8_t head[] = {0x91, 0x5E, 0x3C, type, uint8_t(target & 0xFF), uint8_t(target >> 8),
                            0, 0, uint8_t(sequence & 0xFF), uint8_t(sequence >> 8)};
    for (size_t i = 0; i < sizeof head; ++i) {
        f[i] = head[i];
    }
    for (size_t i = 0; i < data.size() && i < 64; ++i) {
        f[10 + i] = data[i];
    }
    const int crc = get_CRC(f.data(), 74);
    f[74] = uint8_t(crc & 0xFF);
    f[75] = uint8_t(crc >> 8);
    return f;
}

// A packet with its byte sum (reserved bytes zero).
inline std::vector<uint8_t> simPacket(uint32_t dest, uint32_t src, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> p = {0x91, 0x5E, 0x3C, 0xFD};
    for (uint32_t v : {dest, src}) {
        for (int i = 0; i < 4; ++i) {
            p.push_back(uint8_t(v >> (8 * i)));
        }
    }
    p.insert(p.end(), {0, 0, 0, 0, 0, 0, uint8_t(payload.size())});
    p.insert(p.end(), payload.begin(), payload.end());
    unsigned sum = 0;
    for (uint8_t b : p) {
        sum += b;
    }
    p[16] = uint8_t(sum & 0xFF);
    p[17] = uint8_t(sum >> 8);
    return p;
}

// A request from the controller (src FFFFFFFF).
inline std::vector<uint8_t> simRequest(uint32_t dest, const std::vector<uint8_t>& payload)
{
    return simPacket(dest, 0xFFFFFFFF, payload);
}

// A device's answer to the controller (dest FFFFFFFF).
inline std::vector<uint8_t> simAnswer(uint32_t src, const std::vector<uint8_t>& payload)
{
    return simPacket(0xFFFFFFFF, src, payload);
}

// A plain DMX frame: start code 0x00 and the channel values.
inline std::vector<uint8_t> simDmxFrame(std::vector<uint8_t> channels)
{
    channels.insert(channels.begin(), 0x00);
    return channels;
}

// Bytes as the line log writes them: "n=N HH ...".
inline std::string simLogText(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "n=" + std::to_string(bytes.size());
    for (uint8_t b : bytes) {
        text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}
