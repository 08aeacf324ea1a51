// A device's setup as the tagged items of setup packets: a tag byte, a length
// byte and that many value bytes.
//   14  2  DMX address, little-endian        13  1  loss-of-DMX mode
//    2  2  display bytes                      5  2  limit bytes
//    7  1  patch enable                     160  2  firmware version, major and minor
// A converter also has
//    4  1  its lamp count (only answered)     6 128  its patch, 64 DMX addresses
//                                                     little-endian, element i for
//                                                     short address i
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/sim_dali.h"
#include "sim/sim_shutter.h"

// The whole setup, every item above in this order; a converter (dali given)
// has items 4 and 6 before the version.
std::vector<uint8_t> sim_setupItems(const SimShutterState& s, const SimDaliState* dali = nullptr);
// The items whose tag report lists, in their order; all of them when report
// is empty.
std::vector<uint8_t> sim_reportedItems(const std::vector<uint8_t>& items, const std::vector<int>& report);
// Takes over the items of a setup write. Items it does not hold (other tags,
// another length, the version, the lamp count, a patch without dali), and a
// DMX address outside 1..512, are stepped over; the walk stops at an item that
// reaches beyond the bytes.
void sim_applySetupItems(const uint8_t* items, size_t count, SimShutterState& s, SimDaliState* dali = nullptr);
