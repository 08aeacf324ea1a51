// Discovery: finds the UIDs of the devices on the line by a binary search of
// the UID space. A compare asks every unmuted device whose UID lies above an
// address to make itself heard; any byte on the line within 15 ms is the
// answer, so several devices may answer at once. A search of 36 compares
// closes on the highest unmuted UID; that device is muted (it stays out of
// later compares), entered into the registry, and the next search finds the
// next one, until a search hears nothing.
//
// Only UIDs 0x00000001..0x7FFFFFFF can be found: a search result is read as
// a signed number and 0 or less means no device.
//
// Runs on the discovery worker while the window's timer reads the progress
// counters pStatusSt / pStatusTop. Needs nothing but the cable link.
#pragma once

#include <atomic>
#include <cstdint>

#include "protocol/packet_structures.h"

// State of the last search: every unmuted device lies in dAddrLo..dAddrHi;
// dAddr is the address of the last compare made.
extern uint32_t dAddrLo;
extern uint32_t dAddrHi;
extern uint32_t dAddr;
// Source UID of the last mute acknowledgement; 0 while waiting.
extern std::atomic<uint32_t> discovery_mute_rec;

// Compares in one search (pStatusSt runs 0..35 of pStatusTop 35).
constexpr int DISCOVERY_COMPARES = 36;
// Tries of one compare before it counts as silent.
constexpr int DISCOVERY_COMPARE_TRIES = 5;
// Bounds on passes that find a UID whose mute is not acknowledged; without
// them a device that answers compares but never its mute, or a noisy line,
// would keep the discovery searching for ever. A device that never mutes
// comes back as the same UID pass after pass and hides every lower one: the
// discovery ends when one UID has gone unacknowledged this many times in a
// row. Stray bytes end searches on random UIDs instead: those only spend the
// budget of unacknowledged passes in all.
constexpr int DISCOVERY_SAME_UID_MISSES = 3;
constexpr int DISCOVERY_MISS_BUDGET = 16;

// Runs a whole discovery; writes the UIDs found, highest first, into
// values[0..max-1] and enters each into the registry. Returns their number.
// A cable fault ends it with the UIDs found before: 0 when the cable could
// not be opened, and then nothing is sent or printed.
int app_discovery(uint32_t* values, int max);
// dAddr = 0x80000000, dAddrHi = 0xFFFFFFFF, dAddrLo = 0.
void discovery_search_setup();
// One compare at addr on the open cable: 1 when a byte was heard, 0 after
// DISCOVERY_COMPARE_TRIES silent tries or at once on a lost cable. Compares,
// searches and passes end early when the job is asked to stop
// (os_stopRequested).
int discoveryCompareAddr(uint32_t addr);
// One search of DISCOVERY_COMPARES compares, cut short by a lost cable
// (cable_lost); returns dAddr.
uint32_t discoverySearch();
// Sends a built mute packet and waits for uid's acknowledgement: 1 when it
// came, -1 when not.
int app_discovery_send_mute_packet(Packet* packet, uint32_t uid);
// Answer parser (command code 2): a mute acknowledgement has data[1] = 0.
void app_discovery_parse(Packet* packet);

// The discovery requests: start (to all, 2 1), compare (to all, 2 2 and the
// address little-endian), mute (to uid, 2 0).
void app_discovery_buildStart(Packet* p);
void app_discovery_buildCompare(Packet* p, uint32_t addr);
void app_discovery_buildMute(Packet* p, uint32_t uid);
