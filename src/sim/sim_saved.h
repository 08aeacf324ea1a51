// state.txt read back: the devices of the line as an earlier run left them.
// Its lines are read like a description's (blank lines and '#' comments
// allowed; words in any order):
//   uid=HEX kind=shutter|converter addr=N ... setup and behaviour options
//                     every word a device directive takes (sim_config.h),
//                     with kind naming the directive, and the state words
//                       level=-|0..255  dmx=-|0..255  levels=N  bad=N
//                       identify=N  fw=-|N  patchen=0..255
//                     a converter also
//                       patch=-|S:D,...  short address S (0..63, each once)
//                                        follows DMX address D (1..65535);
//                                        the elements not listed are 0
//   lamp conv=HEX idx=I short=S long=HEX6 phys=P max=A min=B on=C fail=D fade=HEX2
//                     lamp I of the converter whose line comes before; its
//                     short address (0..63 or 255), long address (24 bits) and
//                     parameters (0..255); the lamps follow in ascending order
// fw=N says the device's firmware loader runs and holds the N blocks of
// DIR/<UID>.fw (64 bytes each), taken as sequence numbers 0..N-1, as a
// transfer numbers them. A state word left out keeps what a fresh device has
// (no level, counters at 0, no firmware loader, the factory patch), and so
// does a lamp without a line. What a command leaves half done (a busy time,
// a parameter read, a discovery mute) does not carry over, and a converter's
// next randomize draws from a generator seeded with its lamps' long addresses.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_dali.h"
#include "sim/sim_device.h"
#include "sim/sim_lamps.h"
#include "sim/sim_shutter.h"

// What state.txt holds of one device beyond its directive.
struct SimSavedDevice {
    SimShutterState state;          // its UID, setup, counters, patch enable and fw
    bool hasPatch = false;          // a converter's line gave patch=
    std::array<uint16_t, SIM_PATCH_SIZE> patch{};
    std::map<size_t, SimLamp> lamps;  // by index; stuck comes from the directive
    std::string firmware;           // the loader's blocks when state.fw >= 0
};

using SimSavedLine = std::map<uint32_t, SimSavedDevice>;  // by UID

// Reads state.txt's text; name stands for it in error messages and dir is
// where the .fw files are. Replaces config's devices with the ones the text
// lists (the line-wide directives stay) and fills saved. On failure error is
// "NAME:LINE: what is wrong" and config and saved are left as they were.
bool sim_parseState(const std::string& text, const std::string& name, const std::string& dir, SimConfig& config,
                    SimSavedLine& saved, std::string& error);

// The devices of config (sim_makeDevices), each taking over what saved holds
// of it.
std::vector<std::unique_ptr<SimDevice>> sim_rebuildDevices(const SimConfig& config, const SimSavedLine& saved);
