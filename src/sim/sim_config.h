// The description of the simulated line: one directive a line, '#' starts a
// comment.
//   cables N                           cables listed (default 1); devices hang on cable 0
//   echo on|off                        the controller's own bytes come back (default off)
//   noise N                            N stray bytes a second (0..10000) arrive on
//                                      cable 0's receive side at random times, the
//                                      same times in every run; logged as
//                                      "RX from=noise n=1 HH"
//   shutter uid=HEX addr=N [ver=MAJOR.MINOR] [loss=N] [display=A,B] [limit=A,B] [silent] [nomute]
//                                      its UID, DMX address and setup (values 0..255);
//                                      silent: answers no request; nomute: answers
//                                      compares but neither obeys nor acknowledges a mute
//   unplug after=N                     from the N-th write on, the cable is gone
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int SIM_MAX_CABLES = 50;
constexpr unsigned SIM_MAX_NOISE = 10000;

struct SimShutterConfig {
    uint32_t uid = 0;
    int addr = 0;
    int verMajor = 1;
    int verMinor = 0;
    int loss = 0;
    int display[2] = {0, 0};
    int limit[2] = {0, 0};
    bool silent = false;
    bool nomute = false;
};

struct SimConfig {
    int cables = 1;
    bool echo = false;
    unsigned unplugAfter = 0;  // 0: never
    unsigned noise = 0;        // stray bytes a second on cable 0
    std::vector<SimShutterConfig> shutters;
};

// One cable, three shutters with UIDs 00000101..00000103 at addresses 1..3.
SimConfig sim_defaultConfig();

// Reads a description; name stands for its source in error messages. On
// failure error is "NAME:LINE: what is wrong" and out is left as it was.
bool sim_parseConfig(const std::string& text, const std::string& name, SimConfig& out, std::string& error);
