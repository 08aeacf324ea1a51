// The two frame layouts of the system's own DMX frames, both behind the
// alternate start code 0x91 and the identifier bytes 0x5E 0x3C:
//  - the packet (frame type 0xFD): a 19-byte header and up to 255 payload
//    bytes guarded by a 16-bit byte sum; requests and answers of the device
//    commands;
//  - the CRC frame: exactly 76 bytes with a CRC-16 trailer; shutter levels
//    (type 0x03), firmware start (0xFF) and firmware blocks (0xFE).
// Multi-byte fields are little-endian on the wire.
#pragma once

#include <cstdint>

constexpr uint8_t FRAME_START0 = 0x91;  // DMX alternate start code
constexpr uint8_t FRAME_START1 = 0x5E;
constexpr uint8_t FRAME_START2 = 0x3C;

constexpr uint8_t FRAME_TYPE_PACKET = 0xFD;
constexpr uint8_t FRAME_TYPE_LEVEL = 0x03;
constexpr uint8_t FRAME_TYPE_FW_START = 0xFF;
constexpr uint8_t FRAME_TYPE_FW_BLOCK = 0xFE;

constexpr uint32_t PACKET_MAGIC = 0xFD3C5E91;
constexpr uint32_t UID_ALL = 0xFFFFFFFF;

constexpr int PACKET_HEADER_SIZE = 19;
constexpr int PACKET_MAX_PAYLOAD = 255;
constexpr int PACKET_MAX_SIZE = PACKET_HEADER_SIZE + PACKET_MAX_PAYLOAD;  // 274

constexpr int CRC_FRAME_SIZE = 76;
constexpr int CRC_FRAME_BODY = 64;
constexpr int CRC_FRAME_CRC_OFFSET = 74;

// Command codes (payload byte 0).
constexpr uint8_t CMD_SETUP = 1;
constexpr uint8_t CMD_DISCOVERY = 2;
constexpr uint8_t CMD_APPLICATION = 3;

// Field offsets of a packet.
constexpr int PKT_MAGIC = 0;
constexpr int PKT_DEST = 4;
constexpr int PKT_SRC = 8;
constexpr int PKT_CRC = 16;
constexpr int PKT_LEN = 18;
constexpr int PKT_DATA = 19;

// A packet record: the wire bytes themselves, with accessors for the fields.
struct Packet {
    uint8_t bytes[PACKET_MAX_SIZE];

    uint32_t magic() const { return get32(PKT_MAGIC); }
    uint32_t dest() const { return get32(PKT_DEST); }
    uint32_t src() const { return get32(PKT_SRC); }
    uint16_t crc() const { return static_cast<uint16_t>(bytes[PKT_CRC] | bytes[PKT_CRC + 1] << 8); }
    uint8_t len() const { return bytes[PKT_LEN]; }
    uint8_t* data() { return bytes + PKT_DATA; }
    const uint8_t* data() const { return bytes + PKT_DATA; }
    // Header plus payload: the number of bytes sent.
    int size() const { return PACKET_HEADER_SIZE + len(); }

    uint32_t get32(int at) const
    {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    }
    void put32(int at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
};

// Writes magic, dest = uid, src = 0xFFFFFFFF, clears bytes 14..18 (reserved,
// crc, len). Bytes 12..13 and the payload keep what the record held.
Packet* packet_fillHeader(Packet* p, uint32_t uid);
// Appends count % 256 bytes from `from` to the payload, advancing len (an
// 8-bit field that wraps). Returns the pointer just past the bytes taken.
const uint8_t* packet_fillData(Packet* p, const uint8_t* from, int count);
// Stores the byte sum of header and payload (with a zeroed crc field) in crc.
// Returns the pointer just past the packet.
uint8_t* packet_fillCrc(Packet* p);

// Starts a CRC frame: clears its 76 bytes and writes the start bytes, the
// frame type and the target (little-endian; 0xFFFF for all).
void crcFrame_begin(uint8_t* frame, uint8_t type, unsigned target);
// Stores the CRC of bytes 0..73 in bytes 74..75, little-endian.
void crcFrame_seal(uint8_t* frame);

// Reads/writes a 16-bit little-endian field of a frame.
inline uint16_t frame_get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline void frame_put16(uint8_t* at, unsigned v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
