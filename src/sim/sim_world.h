// The simulated line as a whole: its description, the cables with their wires,
// the devices on cable 0 and the outputs (line log, VCD, state directory).
// One lock guards all of it; the FT backend and the test calls take it.
// Nothing may sleep while holding it: on the virtual clock a thread waiting
// for the lock would hold simulated time still.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_device.h"
#include "sim/sim_line.h"
#include "sim/sim_log.h"
#include "sim/sim_vcd.h"

struct SimCable {
    std::string serial;
    SimLine line;
    bool open = false;
    uint32_t baud = 9600;
    uint32_t readTimeoutMs = 0;
    unsigned unplugAfter = 0;  // the write from which on the cable is gone; 0 never
    unsigned unplugOpen = 0;   // the open from which on the cable is gone; 0 never
    std::vector<unsigned> stopAfter;  // the writes after which the program stops itself
    unsigned writes = 0;
    unsigned opens = 0;
    bool unplugged = false;
};

struct SimWorld {
    SimConfig config;
    unsigned generation = 0;  // changes with every description; older handles go stale
    std::vector<std::unique_ptr<SimCable>> cables;
    std::vector<std::unique_ptr<SimDevice>> devices;
    SimLineLog log;
    SimVcd vcd;
    std::string stateDir;
    // The line's clock: it starts at 0 with the description and never runs back.
    int64_t lineNs = 0;
    int64_t lastCounter = 0;
};

// Takes the lock; the first call describes the line from the environment
// (OBSCURON_SIM, OBSCURON_LINE_LOG, OBSCURON_LINE_VCD, OBSCURON_SIM_STATE).
std::unique_lock<std::mutex> sim_lock();
// The world; only while holding sim_lock().
SimWorld& sim_world();

// Describes the line anew from text (nullptr: from the environment or the
// default line) and reopens the outputs. On a description that cannot be read,
// prints the error on standard error, lists no cable and returns false.
// The caller holds sim_lock().
bool sim_describe(SimWorld& w, const std::string* text, const std::string& name);

// The line's present time in ns, and the counter tick at which it reaches t.
int64_t sim_now(SimWorld& w);
int64_t sim_counterAt(const SimWorld& w, int64_t t);

// Lets every cable's line catch up with now.
void sim_catchUp(SimWorld& w);
// The state.txt lines of the devices, each followed by its parts' lines.
std::vector<std::string> sim_deviceStates(const SimWorld& w);
// Writes DIR/state.txt when a state directory is set.
void sim_saveState(const SimWorld& w);
