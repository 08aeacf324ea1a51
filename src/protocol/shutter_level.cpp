/*
 * Builds the 76-byte level frame for one shutter address, or for all of them, and writes it out up
 * to SHUTTER_LEVEL_COPIES times with a sleep between copies. The frame is filled and sealed once,
 * before the loop, so every copy carries the same CRC.
 */
#include "protocol/shutter_level.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/ftdi.h"
#include "driver/timer.h"
#include "platform/os_signal.h"
#include "protocol/packet_structures.h"

// The level frame: start, type 0x03, target, FF FF FF FF, the tag "OBNv",
// the level, zeros, CRC.
static void fillLevelFrame(uint8_t* frame, unsigned target, unsigned value)
{
    static const uint8_t tag[] = {'O', 'B', 'N', 'v'};
    // crcFrame_begin clears the whole frame first, so bytes 15..73 stay zero; the seal must come
    // last because its CRC covers every byte written before it.
    crcFrame_begin(frame, FRAME_TYPE_LEVEL, target);
    frame_put16(frame + 6, 0xFFFF);
    frame_put16(frame + 8, 0xFFFF);
    std::memcpy(frame + 10, tag, sizeof tag);
    // Only the low 8 bits of value reach the frame: 0x1A5 is sent as 0xA5.
    frame[14] = static_cast<uint8_t>(value);
    crcFrame_seal(frame);
}

int sendPacket(int address, unsigned value)
{
    unsigned target = static_cast<unsigned>(address) & 0xFFFF;
    uint8_t frame[CRC_FRAME_SIZE];
    fillLevelFrame(frame, target, value);
    if (target == 0xFFFF) {
        printf("\nAddress: all devices\nValue:   %02XH\n", value & 0xFF);
    } else {
        printf("\nAddress: %d\nValue:   %02XH\n", static_cast<int16_t>(target), value & 0xFF);
    }
    int sent = 0;
    // The stop check runs before each copy, so a stop request ends the loop early and the count
    // returned is lower.
    for (int i = 0; i < SHUTTER_LEVEL_COPIES && !os_stopRequested(); ++i) {
        sent += sendData(frame, CRC_FRAME_SIZE) == CRC_FRAME_SIZE;
        mySleep(5);
    }
    return sent;
}
