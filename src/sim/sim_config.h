// The description of the simulated line: one directive a line, '#' starts a
// comment.
//   cables N                           cables listed (default 1); devices hang on cable 0
//   echo on|off                        the controller's own bytes come back (default off)
//   shutter uid=HEX addr=N [ver=MAJOR.MINOR]
//   unplug after=N                     from the N-th write on, the cable is gone
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int SIM_MAX_CABLES = 50;

struct SimShutterConfig {
    uint32_t uid = 0;
    int addr = 0;
    int verMajor = 1;
    int verMinor = 0;
};

struct SimConfig {
    int cables = 1;
    bool echo = false;
    unsigned unplugAfter = 0;  // 0: never
    std::vector<SimShutterConfig> shutters;
};

// One cable, three shutters with UIDs 00000101..00000103 at addresses 1..3.
SimConfig sim_defaultConfig();

// Reads a description; name stands for its source in error messages. On
// failure error is "NAME:LINE: what is wrong" and out is left as it was.
bool sim_parseConfig(const std::string& text, const std::string& name, SimConfig& out, std::string& error);
