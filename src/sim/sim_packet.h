// Request and answer packets (frame type 0xFD) as a device on the simulated
// line reads and writes them: a 19-byte header (91 5E 3C FD, dest, src, four
// reserved bytes, the byte sum, len) and len payload bytes. Multi-byte fields
// are little-endian; the byte sum adds every header and payload byte with the
// sum field taken as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t SIM_PACKET_HEADER = 19;
constexpr uint32_t SIM_UID_ALL = 0xFFFFFFFF;

struct SimPacket {
    uint32_t dest = 0;
    uint32_t src = 0;
    std::vector<uint8_t> data;  // the payload; data[0] is the command code
};

// A whole packet with a right byte sum; bytes after its payload are ignored.
bool sim_readPacket(const std::vector<uint8_t>& f, SimPacket& out);
// The wire bytes of a packet, byte sum filled in and reserved bytes zero. A
// payload beyond 255 bytes is cut to 255.
std::vector<uint8_t> sim_packetBytes(const SimPacket& p);
