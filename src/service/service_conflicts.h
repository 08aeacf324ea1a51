// The conflicts the service program sees in a line's configuration before it
// writes, and in check: pure functions over the configuration as it would be
// (no line is touched).
//
// - DMX footprints that overlap (a converter's footprint is the range of DMX
//   addresses its patch covers while the patch is enabled; a shutter's, and
//   a converter's without an enabled patch, is its DMX start address): a
//   warning, since overlaps can be intended.
// - Two lamps of one converter on one short address; a lamp whose minimum
//   level is above its maximum, whose minimum or maximum is below its
//   physical minimum, or whose power-on or failure level is outside
//   minimum..maximum (0, off, and 255, the DALI mask that keeps the level,
//   are allowed): refused unless forced.
// - A converter whose DMX start address moves while its enabled patch stays
//   where it was: a warning that says how to move the patch.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service/service_linefile.h"

struct Footprint {
    uint32_t uid;
    int first, last;  // DMX addresses
};

// None when the device has no DMX address, or an enabled patch that patches
// nothing.
std::optional<Footprint> conflict_footprint(const LineDevice& device);
// One warning for each pair whose footprints overlap and of which one at
// least is concerned (every pair when concerned is empty): "DMX footprints
// overlap: 0C0A0001 (DMX 20..23) and 00000102 (DMX 22)".
std::vector<std::string> conflict_overlaps(const std::vector<LineDevice>& devices,
                                           const std::set<uint32_t>& concerned);
// What is wrong with one lamp's levels ("minimum 200 above maximum 100");
// physMin 0 is not known and not checked.
std::vector<std::string> conflict_levels(const dali_param& param);
// Why a converter's lamps, as they would be, are refused. Two lamps on one
// short address of which one at least is concerned (every lamp when
// concerned is empty): "0C0A0001: entries 1 and 3 (long 8320B0 and 51A2C4)
// share short address 7".
std::vector<std::string> conflict_shorts(uint32_t uid, const std::vector<LineLamp>& lamps,
                                         const std::set<size_t>& concerned);
// The levels of each concerned lamp (every lamp when concerned is empty):
// "0C0A0001 entry 2 (long 8320B0): minimum 200 above maximum 100".
std::vector<std::string> conflict_lampLevels(uint32_t uid, const std::vector<LineLamp>& lamps,
                                             const std::set<size_t>& concerned);
// The warning when the converter's DMX start address moves from before to
// after while its patch is enabled and does not start at the new address;
// empty otherwise.
std::string conflict_addressMove(const LineDevice& before, const LineDevice& after);
