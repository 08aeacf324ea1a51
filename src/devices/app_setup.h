// Device setup read and write. The setup travels as tagged items (tag, length,
// value bytes) after the command code 1, in requests and answers alike; a
// device answers every setup request with the items it holds, and each item
// it reports lands in its registry record.
//
//   tag  length  value                         registry
//     2     2    display bytes                 dev_setDisplay
//     4     1    count of DALI devices         dev_setDaliCount
//     5     2    limit bytes                   dev_setLimit
//     6   128    64 patch addresses (LE)       dev_setPatchAddr
//     7     1    patch enable                  dev_setPatchEn
//    13     1    loss-of-DMX mode              dev_setLossOfDmx
//    14     2    DMX start address (LE)        dev_setAddr
//   160     2    firmware major, minor         dev_setVer
#pragma once

#include <atomic>
#include <cstdint>

#include "devices/devices.h"
#include "protocol/packet_structures.h"

// Source UID of the last setup answer parsed; 0 while a request waits.
extern std::atomic<uint32_t> setup_rec;

// The settings a setup write carries; the request takes the low byte of each
// (two bytes of addr).
struct setup_values {
    int32_t addr;
    int32_t lossMode;
    int32_t display0;
    int32_t display1;
    int32_t limit0;
    int32_t limit1;
    int32_t patchEn;
};

constexpr int SETUP_PATCH_ENTRIES = 64;

// Each opens the cable, sends its request to uid, waits for the answer and
// frees the cable: 1 when uid answered, -1 when not.
int app_setup_read(uint32_t uid);
// Prints "\n\npatch = %x\n\n" with patchEn before sending. Carries all five
// writable items.
int app_setup_send(uint32_t uid, const setup_values* values);
// The same with only the items of `items` (DevSetupItem bits; those outside
// DEV_ITEMS_WRITABLE are not written), in the order of the full write; a
// device takes any subset, as its answers carry any. Prints nothing.
int app_setup_sendItems(uint32_t uid, const setup_values* values, uint16_t items);
// patch: the DMX addresses of DALI short addresses 0..63.
int app_setup_dali_send_patch(uint32_t uid, const int16_t* patch);
// The send-and-await loop alone, for a built request on an open cable.
int app_setup_send_packet(Packet* packet, uint32_t uid);
// Answer parser (command code 1): stores the items into the sender's record
// and notes which it carried (dev_record::reported). An item of a tag not in
// the table above is stepped over.
void app_setup_parse(Packet* packet);
// Calls visit(src, tag, context) for each item of a setup answer that the
// parser walks (in order, up to where its walk ends), whether or not the
// parser stores it; false, visiting nothing, when the packet is no setup
// answer. Lets a caller see which items a device reports.
bool app_setup_items(const Packet* packet, void (*visit)(uint32_t src, uint8_t tag, void* context), void* context);

// Item tags of the setup that only a DMX-to-DALI converter reports.
constexpr uint8_t SETUP_TAG_DALI_COUNT = 4;
constexpr uint8_t SETUP_TAG_PATCH = 6;

// The requests: read (1), write (items 14, 13, 2, 5, 7, or those of `items`
// in that order), patch write (item 6).
void app_setup_buildRead(Packet* p, uint32_t uid);
void app_setup_buildWrite(Packet* p, uint32_t uid, const setup_values* values);
void app_setup_buildWriteItems(Packet* p, uint32_t uid, const setup_values* values, uint16_t items);
void app_setup_buildPatch(Packet* p, uint32_t uid, const int16_t* patch);
