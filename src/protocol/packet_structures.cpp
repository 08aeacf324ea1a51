/*
 * Builds outgoing frames in place: packet_fillHeader starts a packet with an empty payload,
 * packet_fillData appends to it, and packet_fillCrc seals it with a 16-bit byte sum;
 * crcFrame_begin and crcFrame_seal do likewise for CRC frames.
 */
#include "protocol/packet_structures.h"

#include <cstring>

#include "protocol/crc.h"

Packet* packet_fillHeader(Packet* p, uint32_t uid)
{
    p->put32(PKT_MAGIC, PACKET_MAGIC);
    p->put32(PKT_DEST, uid);
    p->put32(PKT_SRC, UID_ALL);
    // Clearing through the length byte leaves the payload empty.
    for (int i = 14; i <= PKT_LEN; ++i) {
        p->bytes[i] = 0;
    }
    return p;
}

const uint8_t* packet_fillData(Packet* p, const uint8_t* from, int count)
{
    // Only the low 8 bits of count are used: a count of 300 appends 44 bytes and returns from +
    // 44.
    int n = count & 0xFF;
    for (int i = 0; i < n; ++i) {
        int at = PKT_DATA + p->len();
        if (at >= PACKET_MAX_SIZE) {
            break;  // the record holds no more; a caller keeps the payload within 255 bytes
        }
        p->bytes[at] = from[i];
        p->bytes[PKT_LEN] = static_cast<uint8_t>(p->len() + 1);
    }
    return from + n;
}

uint8_t* packet_fillCrc(Packet* p)
{
    // The checksum field lies inside the summed range, so it is zeroed before summing.
    frame_put16(p->bytes + PKT_CRC, 0);
    unsigned sum = 0;
    int end = PKT_DATA + p->len();
    for (int i = 0; i < end; ++i) {
        sum += p->bytes[i];
    }
    frame_put16(p->bytes + PKT_CRC, sum & 0xFFFF);
    return p->bytes + end;
}

void crcFrame_begin(uint8_t* frame, uint8_t type, unsigned target)
{
    std::memset(frame, 0, CRC_FRAME_SIZE);
    frame[0] = FRAME_START0;
    frame[1] = FRAME_START1;
    frame[2] = FRAME_START2;
    frame[3] = type;
    frame_put16(frame + 4, target);
}

void crcFrame_seal(uint8_t* frame)
{
    frame_put16(frame + CRC_FRAME_CRC_OFFSET, static_cast<unsigned>(get_CRC(frame, CRC_FRAME_CRC_OFFSET)));
}
