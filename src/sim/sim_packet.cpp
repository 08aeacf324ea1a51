/*
 * Reads and writes 0xFD packets at fixed offsets: dest at 4, src at 8, the sum at 16..17, len at
 * 18 and the payload from 19. The writer zeroes the header, appends the payload and then stores
 * the sum. The sum skips its own field, so it can be computed in place.
 */
#include "sim/sim_packet.h"

#include <algorithm>

#include "sim/sim_frames.h"

static constexpr size_t SUM_AT = 16;
static constexpr size_t LEN_AT = 18;
static constexpr size_t MAX_PAYLOAD = 255;

static uint32_t get32(const std::vector<uint8_t>& f, size_t at)
{
    return static_cast<uint32_t>(f[at]) | static_cast<uint32_t>(f[at + 1]) << 8 |
           static_cast<uint32_t>(f[at + 2]) << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
}

static void put32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i) {
        f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The byte sum of the first n bytes, the sum field taken as zero.
static uint16_t byteSum(const std::vector<uint8_t>& f, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += (i == SUM_AT || i == SUM_AT + 1) ? 0 : f[i];
    }
    // The cast keeps the low 16 bits, so the sum wraps.
    return static_cast<uint16_t>(sum);
}

bool sim_readPacket(const std::vector<uint8_t>& f, SimPacket& out)
{
    // The header length is checked before len is read at 18.
    if (!sim_isOwnFrame(f) || f[3] != SIM_TYPE_PACKET || f.size() < SIM_PACKET_HEADER) {
        return false;
    }
    // The whole packet is 19 + len bytes: len 3 needs 22, and anything after that is ignored.
    const size_t n = SIM_PACKET_HEADER + f[LEN_AT];
    if (f.size() < n || byteSum(f, n) != (f[SUM_AT] | f[SUM_AT + 1] << 8)) {
        return false;
    }
    out.dest = get32(f, 4);
    out.src = get32(f, 8);
    out.data.assign(f.begin() + SIM_PACKET_HEADER, f.begin() + static_cast<std::ptrdiff_t>(n));
    return true;
}

std::vector<uint8_t> sim_packetBytes(const SimPacket& p)
{
    // len is one byte, so a longer payload is cut to 255.
    const size_t len = std::min(p.data.size(), MAX_PAYLOAD);
    std::vector<uint8_t> f;
    f.reserve(SIM_PACKET_HEADER + len);
    f.resize(SIM_PACKET_HEADER, 0);
    f[0] = 0x91;
    f[1] = 0x5E;
    f[2] = 0x3C;
    f[3] = SIM_TYPE_PACKET;
    put32(f, 4, p.dest);
    put32(f, 8, p.src);
    f[LEN_AT] = static_cast<uint8_t>(len);
    f.insert(f.end(), p.data.begin(), p.data.begin() + static_cast<std::ptrdiff_t>(len));
    const uint16_t sum = byteSum(f, f.size());
    f[SUM_AT] = static_cast<uint8_t>(sum);
    f[SUM_AT + 1] = static_cast<uint8_t>(sum >> 8);
    return f;
}
