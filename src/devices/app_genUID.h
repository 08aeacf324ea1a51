// UID assignment: gives one device a new UID, made from the local date and
// time so that two UIDs made at least two seconds apart differ.
//
//   bits 31..25  year - 2000, modulo 128     bits 15..11  hour
//   bits 24..21  month from 0 (January 0)    bits 10..5   minute
//   bits 20..16  day of the month            bits  4..0   second / 2
//
// UIDs made in the years 2064 to 2127 have bit 31 set; discovery cannot find
// them.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "protocol/packet_structures.h"

// Source UID of the last UID-assignment answer; cleared before each request.
extern std::atomic<uint32_t> uidAnswUID;

// Room for the description app_genNewUID writes, with its NUL.
constexpr int UID_TEXT_SIZE = 64;

// A UID from the current local time; when text is not null also writes its
// description "NEW UID=%08X\n Y=%d\n M=%d\n D=%d\n h=%d\n m=%d\n s=%d\n" into
// text (UID_TEXT_SIZE bytes).
uint32_t app_genNewUID(char* text);
// The same from a given local calendar time.
uint32_t app_genNewUID(char* text, const std::tm& local);
// The UID of a moment: its local calendar time packed as above.
uint32_t app_genUidAt(std::time_t moment);
// Sends the UID assignment of newUid to the device uid (when newUid is 0, one
// made from the current local time, printed first); frees the cable after.
// 1 when the device answered under its old or its new UID, 0 when not.
int app_genUid(uint32_t uid, uint32_t newUid);
// Answer parser (command 3, application 0x1_): accepts data[1] 0x11..0x1F.
void app_genUid_parse(Packet* packet);

// The UID assignment request: 3, 0x10, 4, then newUid little-endian.
void app_genUid_build(Packet* p, uint32_t uid, uint32_t newUid);
