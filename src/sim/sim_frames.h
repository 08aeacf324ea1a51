// What a device on the simulated line makes of a frame's bytes: the system's
// own frames begin 91 5E 3C and a frame type; the 76-byte CRC frames (level,
// firmware start, firmware block) end in a CRC-16 of their first 74 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t SIM_TYPE_LEVEL = 0x03;
constexpr uint8_t SIM_TYPE_FIRMWARE_BLOCK = 0xFE;
constexpr uint8_t SIM_TYPE_FIRMWARE_START = 0xFF;
constexpr uint8_t SIM_TYPE_PACKET = 0xFD;
constexpr size_t SIM_CRC_FRAME_SIZE = 76;
constexpr uint16_t SIM_ALL_ADDRESSES = 0xFFFF;

// Begins 91 5E 3C and has a frame type byte.
bool sim_isOwnFrame(const std::vector<uint8_t>& f);
// An own frame of a CRC frame type, long enough to carry the CRC.
bool sim_isCrcFrame(const std::vector<uint8_t>& f);
// The CRC at 74..75 matches bytes 0..73 (only for CRC frames).
bool sim_crcMatches(const std::vector<uint8_t>& f);
// The address field of a CRC frame.
uint16_t sim_crcFrameAddress(const std::vector<uint8_t>& f);
