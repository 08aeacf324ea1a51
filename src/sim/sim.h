// Setting up and looking into the simulated DMX line, for tests and tools.
// The FT backend "sim" drives the same line; without these calls it is
// described by the environment on first use (see sim_config.h for the
// directives):
//   OBSCURON_SIM=FILE          the line's description; without it one cable and
//                              shutters 00000101..00000103 at addresses 1..3
//   OBSCURON_LINE_LOG=FILE     the line log (sim_log.h), appended
//   OBSCURON_LINE_VCD=FILE     the transmit line as a Value Change Dump
//   OBSCURON_SIM_STATE=DIR     DIR/state.txt at every cable close and at exit,
//                              and DIR/<UID>.fw of each device in its loader;
//                              a state.txt there when the line is described
//                              gives the devices (sim_saved.h has its lines),
//                              the description still the line-wide directives
// Describing the line anew (sim_configure, sim_reset) drops open handles,
// restarts the line's clock at 0 and reopens those outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_converter.h"

// Describes the line from text, as a file named name would. On a line that
// cannot be read, prints "NAME:LINE: what is wrong" on standard error, lists
// no cable and returns false.
bool sim_configure(const std::string& text, const std::string& name = "sim");
// Describes the line from the environment again (or the default line).
bool sim_reset();

// The line's clock now, in nanoseconds.
int64_t sim_lineTime();
// The line log since the line was described (the latest lines), after letting
// the line catch up with now.
std::vector<std::string> sim_lineLog();
// The lines state.txt would hold now.
std::vector<std::string> sim_stateLines();
// The state of the shutter with this UID (for a converter, what it shares with
// a shutter); false when there is none.
bool sim_shutterState(uint32_t uid, SimShutterState& out);
// The state of the converter with this UID; false when there is none.
bool sim_converterState(uint32_t uid, SimConverterState& out);
