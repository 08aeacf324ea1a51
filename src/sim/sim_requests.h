// What a simulated device does with a request packet (data[0] the command).
// It takes a packet whose dest is its UID; discovery start and compare also
// when sent to all (FFFFFFFF).
//   2 discovery  1 start: takes part in compares again (no answer)
//                2 compare, 4-byte bound: line activity when not muted and
//                  its UID is above the bound
//                0 mute: stays out of compares; answers 2, 0
//   1 setup      alone: read; with items: write (sim_setup.h); answers 1 and
//                  its whole setup, or the items its report list names
//   3 application  0x20 identify: counted; answers 3, 0x20, 0
//                0x10 UID assignment, 4, new UID: takes the new UID (not 0 or
//                  FFFFFFFF) and answers 3, 0x11, 0 under it
//                0x30 DALI (converters only; sim_dali.h): also when sent to
//                  all, which acts without answering
// A converter's setup carries its lamp count and patch too (sim_setup.h).
// An answer packet goes to the request's src with the device's UID as src.
// A silent device acts on requests but answers nothing; a nomute one neither
// obeys nor acknowledges a mute.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_dali.h"
#include "sim/sim_packet.h"
#include "sim/sim_shutter.h"

// From the request's last stop bit to the answer's first start bit.
constexpr int64_t SIM_TURNAROUND_NS = 1000000;
// The line activity that answers a compare.
inline const std::vector<uint8_t> SIM_COMPARE_ANSWER = {0xFF, 0xFF, 0xFF};

// Acts on the request; returns the bytes the device answers with (empty: none).
// A converter passes its DALI side and the line time of the request's last
// stop bit.
std::vector<uint8_t> sim_answerRequest(const SimPacket& request, SimShutterState& state,
                                       const SimShutterConfig& behaviour, SimDaliState* dali = nullptr,
                                       int64_t now = 0);
