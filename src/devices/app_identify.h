// Identify: asks one device to make itself noticeable for a while (15000, in
// the device's units), so that a user can tell which unit carries a UID.
#pragma once

#include <atomic>
#include <cstdint>

#include "protocol/packet_structures.h"

// Source UID of the last identify answer; cleared before each request.
extern std::atomic<uint32_t> identify_rec;

// Opens the cable, sends the identify request to uid, waits for the answer
// and frees the cable: 1 when uid answered, -1 when not.
int app_identify_send(uint32_t uid);
// The send-and-await loop alone, for a built request on an open cable.
int app_identify_send_packet(Packet* packet, uint32_t uid);
// Answer parser (command 3, application 0x2_): accepts data[1] = 0x20.
void app_identify_parse(Packet* packet);

// The identify request: 3, 0x20, 2, then 15000 little-endian.
void app_identify_build(Packet* p, uint32_t uid);
