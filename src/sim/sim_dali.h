// The DALI side of a simulated converter: its lamps (sim_lamps.h), its patch
// and what it does with a DALI request, the payload 3, 0x30, count,
// operation, count - 1 arguments. A request of another form (another count
// for its operation, a payload shorter than its count) is not acted on.
//   1 randomize         the lamps draw new long addresses; busy; acknowledged
//   2 search            busy; acknowledged
//   3 status            answers 3, 0x30, 3, 3, status (0 idle, 1 busy), lamp count
//   4 I                 answers 3, 0x30, 6, 4, I, short, long low, middle, high
//   4 I S               lamp I takes short address S (0..63, or 255 for none)
//                       unless its short address is stuck; acknowledged
//   5 I X               starts reading lamp I's parameters (X is not looked at); busy; acknowledged
//   5                   answers 3, 0x30, 8, 5, I, physMin, levelMax, levelMin,
//                       levelPowerOn, levelFail, fade of the lamp whose read was
//                       started last; nothing before the first read start
//   6 I max min on fail fade   lamp I, or every lamp for I = 254, takes the
//                       five parameters unless it is stuck; physMin stays; acknowledged
// An acknowledgement is 3, 0x30, 1, operation. A lamp index past the lamps
// (other than 254 for a write), and a short address of 64..254, are not acted
// on and not answered: the converter has nothing to report and nothing done.
// Busy means status 1 from the request's last stop bit for the converter's
// busy time; a busy converter still acts on every request. Levels are taken as
// written, with no relation between them enforced.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_lamps.h"

constexpr size_t SIM_PATCH_SIZE = SIM_PATCH_ELEMENTS;
constexpr uint8_t SIM_APP_DALI = 0x30;

struct SimDaliState {
    std::vector<SimLamp> lamps;
    // The DMX address of each short address; 0 for none.
    std::array<uint16_t, SIM_PATCH_SIZE> patch{};
    // The elements that keep their DMX address when a patch is written.
    std::array<bool, SIM_PATCH_SIZE> stuckPatch{};
    int64_t busyNs = 0;     // how long a search, randomize or read start keeps it busy
    int64_t busyUntil = 0;  // line time from which the status is idle again
    int readLamp = -1;      // the lamp whose parameter read was started last; -1 none
    std::minstd_rand random;
};

// A converter's DALI side as it leaves the factory. The patch gives short
// address i the DMX address addr + i for each lamp i below 64 whose address
// stays within 512; the other elements are 0.
SimDaliState sim_newDali(const SimConverterConfig& config);
// The payload is a DALI request (command 3, application 0x30).
bool sim_isDaliRequest(const std::vector<uint8_t>& data);
// Acts on the DALI request in data at line time now; the answer payload,
// empty when there is none.
std::vector<uint8_t> sim_daliRequest(const std::vector<uint8_t>& data, SimDaliState& s, int64_t now);
