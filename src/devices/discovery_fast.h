// The quick discovery: finds the UIDs of the devices on the line with few
// compares, and finds every one of them on a line that carries stray bytes,
// that echoes the controller's own bytes, or whose devices leave out some of
// their answers. The thorough search (app_discovery.h) makes 36 compares of
// up to five tries for every device and one more whole search at the end;
// this one asks only what it does not know yet:
//
//  - every device lies at or below `hi`: a silent compare at c means no
//    unmuted device above c, and that stays true while devices are only
//    muted, so each search starts below the device found last;
//  - UIDs cluster (serial numbers, UIDs made from the date and time during
//    one commissioning): each search first looks a step below `hi` as wide
//    as the last gaps between devices, then four times wider, twice more;
//    then it asks whether anybody is left at all (a compare at 0). Where a
//    compare answers, a binary search closes on the highest UID in between,
//    and stops as soon as the bounds have closed;
//  - the one compare that ends the discovery, "is anybody left?", takes five
//    silent tries as every compare of the thorough search does; any other
//    compare is silent at its first silent try;
//  - the mute acknowledgement is the proof, which no stray byte can forge: a
//    search that ends on a UID whose mute nobody acknowledges is backed out
//    of, not started over. The compare that led there is asked again for
//    sure: silent now, it was a stray byte and the search goes on below it;
//    answered again, with the UID above it answered too, a device above went
//    unheard and the search goes up again; answered again with the UID above
//    silent, that device answers compares but never acknowledges its mute,
//    and after three times the discovery ends, since it hides every UID below
//    its own.
//
// UIDs 1 to FFFFFFFE are found, the top bit set or not. Devices are entered
// into the registry as they are found, mostly in descending order of UID.
//
// Runs on the calling thread (the discovery job's worker or the service
// program's); opens the cable itself and frees it.
#pragma once

#include <cstdint>

#include "devices/discovery_probe.h"

// Searches that led to a UID which did not acknowledge its mute, one after
// another without a device found between them, that end the discovery.
constexpr int DISCOVERY_FAST_MISSES_IN_A_ROW = 24;
// Times a UID must answer compares without acknowledging its mute before the
// discovery gives up on it.
constexpr int DISCOVERY_FAST_SAME_UID_MISSES = 3;

// Runs a whole discovery; writes the UIDs found into values[0..max-1] in the
// order found and enters each into the registry. Returns their number.
int discoveryFast_run(uint32_t* values, int max);
// What the last discovery made on the line.
ProbeCounts discoveryFast_lastCounts();
