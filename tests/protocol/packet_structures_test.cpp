/*
 * Checks the packet builders on a record prefilled with a marker byte, so any untouched byte shows
 * through. packet_fillHeader writes the start bytes, the UID low byte first and four 0xFF bytes,
 * leaves bytes 12–13 as they were, and zeroes bytes 14–18. packet_fillData appends to the payload
 * and returns how far it read. packet_fillCrc stores the byte sum low byte first at offsets 16–17
 * and returns the packet's end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/packet_structures.h"

namespace {

Packet filledWith(uint8_t b)
{
    Packet p;
    std::memset(p.bytes, b, sizeof p.bytes);
    return p;
}

std::vector<uint8_t> wire(const Packet& p)
{
    return std::vector<uint8_t>(p.bytes, p.bytes + p.size());
}

TEST(PacketHeader, WritesFieldsAndKeepsReservedAndPayload)
{
    Packet p = filledWith(0xAA);
    packet_fillHeader(&p, 0x12345678);
    const uint8_t expected[19] = {0x91, 0x5E, 0x3C, 0xFD, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xAA, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(p.bytes, expected, sizeof expected), 0);
    EXPECT_EQ(p.bytes[19], 0xAA);
    EXPECT_EQ(p.bytes[PACKET_MAX_SIZE - 1], 0xAA);
}

// The count is kept modulo 256: appending 256 bytes after 2 adds nothing, leaving the length at 2,
// and returns the source pointer unmoved. Three more bytes then land at 21–23.
TEST(PacketData, AppendsModulo256)
{
    Packet p = filledWith(0);
    packet_fillHeader(&p, UID_ALL);
    const uint8_t two[2] = {1, 2};
    packet_fillData(&p, two, 2);
    uint8_t many[256];
    std::memset(many, 7, sizeof many);
    const uint8_t* end = packet_fillData(&p, many, 256);
    EXPECT_EQ(end, many);
    EXPECT_EQ(p.len(), 2);
    const uint8_t three[3] = {3, 4, 5};
    EXPECT_EQ(packet_fillData(&p, three, 3), three + 3);
    EXPECT_EQ(p.len(), 5);
    EXPECT_EQ(std::vector<uint8_t>(p.bytes + 19, p.bytes + 24), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// 255 payload bytes end at offset 274. A further byte would pass the record, so it is refused and
// the length stays 255.
TEST(PacketData, NeverWritesPastTheRecord)
{
    Packet p = filledWith(0);
    packet_fillHeader(&p, UID_ALL);
    uint8_t bytes[255];
    std::memset(bytes, 9, sizeof bytes);
    packet_fillData(&p, bytes, 255);
    EXPECT_EQ(p.len(), 255);
    packet_fillData(&p, bytes, 1);  // would land at offset 274, past the record
    EXPECT_EQ(p.len(), 255);
}

// The header alone sums to 0x228 + 0x7F8 = 0xA20. One more length byte and command 1 add 2, giving
// 0x0A22, stored as 22 0A, and the returned end is byte 20.
TEST(PacketChecksum, SumsHeaderAndPayload)
{
    Packet p = filledWith(0);
    packet_fillHeader(&p, UID_ALL);
    packet_fillCrc(&p);
    unsigned headerOnly = 0x91 + 0x5E + 0x3C + 0xFD + 8 * 0xFF;
    EXPECT_EQ(p.crc(), headerOnly);

    const uint8_t cmd = 0x01;
    packet_fillData(&p, &cmd, 1);
    uint8_t* end = packet_fillCrc(&p);
    EXPECT_EQ(end, p.bytes + 20);
    EXPECT_EQ(p.bytes[16], 0x22);
    EXPECT_EQ(p.bytes[17], 0x0A);
}

// Worked sum: start bytes 0x228, plus UID bytes 0x114, plus four 0xFF (0x3FC), gives 0x738. Adding
// the length 5 and the payload total 0xF7 gives 0x834.
TEST(PacketChecksum, IdentifyRequestIsByteExact)
{
    // The identify request to 0x12345678: 3, 0x20, 2, then 15000 little-endian.
    Packet p = filledWith(0);
    packet_fillHeader(&p, 0x12345678);
    const uint8_t payload[] = {0x03, 0x20, 0x02, 0x98, 0x3A};
    packet_fillData(&p, payload, sizeof payload);
    packet_fillCrc(&p);
    const std::vector<uint8_t> expected = {0x91, 0x5E, 0x3C, 0xFD, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0x00, 0x00, 0x00, 0x00, 0x34, 0x08, 0x05, 0x03, 0x20, 0x02, 0x98, 0x3A};
    EXPECT_EQ(wire(p), expected);
    EXPECT_EQ(p.crc(), 0x0834);
}

}  // namespace
