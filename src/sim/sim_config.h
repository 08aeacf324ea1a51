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
//   converter uid=HEX addr=N [dali=K] [busy=MS] [stuck=I,...] and the shutter's options
//                                      a DMX-to-DALI converter with K lamps (0..253,
//                                      default 4; sim_dali.h), busy for MS ms (0..3600000,
//                                      default 0) after a search, a randomize or the
//                                      start of a parameter read; the lamps of index
//                                      I,... (below K) keep their parameters when written
//   unplug after=N                     from the N-th write on, the cable is gone
// state.txt lists the shutters, then the converters, each in the order given.
// Every word of a device directive beyond the device's setup (uid, addr, ver,
// loss, display, limit, dali) is a behaviour option: it is kept, as written,
// in SimShutterConfig::behaviour, written back on the device's state.txt line
// and read from there through the same directive reader. A new option only
// needs its key in the directive reader (readUnit, readDali) to come back
// from state.txt.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

constexpr int SIM_MAX_CABLES = 50;
constexpr unsigned SIM_MAX_NOISE = 10000;
constexpr int SIM_MAX_LAMPS = 253;
constexpr unsigned SIM_MAX_BUSY_MS = 3600000;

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
    // The words of its directive beyond its setup, in the order given
    // ("silent", "busy=500", "stuck=2,5", ...).
    std::vector<std::string> behaviour;
};

struct SimConverterConfig {
    SimShutterConfig device;  // what it shares with a shutter
    int lamps = 4;
    unsigned busyMs = 0;
    std::vector<int> stuck;   // indexes of the lamps that refuse parameter writes, ascending
};

struct SimConfig {
    int cables = 1;
    bool echo = false;
    unsigned unplugAfter = 0;  // 0: never
    unsigned noise = 0;        // stray bytes a second on cable 0
    std::vector<SimShutterConfig> shutters;
    std::vector<SimConverterConfig> converters;
};

// One cable, three shutters with UIDs 00000101..00000103 at addresses 1..3.
SimConfig sim_defaultConfig();

// Reads a description; name stands for its source in error messages. On
// failure error is "NAME:LINE: what is wrong" (bytes a terminal would not
// show written as \xHH) and out is left as it was. Every device needs a UID
// of its own.
bool sim_parseConfig(const std::string& text, const std::string& name, SimConfig& out, std::string& error);

// Shared with the reader of state.txt (sim_saved.h), which reads its device
// lines as device directives.
using SimWords = std::vector<std::string>;
// The words of a line, up to a '#'.
SimWords sim_splitWords(const std::string& line);
// Hands every line of text that has words to readLine, which returns "" or
// what is wrong; false at the first wrong line, with error as sim_lineError.
bool sim_readLines(const std::string& text, const std::string& name,
                   const std::function<std::string(SimWords& words)>& readLine, std::string& error);
// Splits key=value words, each key one of keys and given once; "" or what is
// wrong.
std::string sim_readOptions(const SimWords& args, const SimWords& keys, std::map<std::string, std::string>& options);
// A number in base (10 or 16), whole text, at most max.
bool sim_readNumber(const std::string& text, int base, uint64_t max, uint64_t& value);
// Adds the device of the directive "kind words..." (kind "shutter" or
// "converter") to config; "" or what is wrong (then config may hold a part).
std::string sim_readDevice(const std::string& kind, const SimWords& words, SimConfig& config);
// "" or what is wrong when two devices of config share a UID.
std::string sim_duplicateUid(const SimConfig& config);
// "NAME:LINE: what is wrong" with every byte a terminal would not show
// written as \xHH.
std::string sim_lineError(const std::string& name, int line, const std::string& wrong);
