// The description of the simulated line: one directive a line, '#' starts a
// comment.
//   cables N                           cables listed (default 1); devices hang on cable 0
//   echo on|off                        the controller's own bytes come back (default off)
//   noise N                            N stray bytes a second (0..10000) arrive on
//                                      cable 0's receive side at random times, the
//                                      same times in every run; logged as
//                                      "RX from=noise n=1 HH"
//   shutter uid=HEX addr=N [ver=MAJOR.MINOR] [loss=N] [display=A,B] [limit=A,B] [drop=P]
//           [report=T,...] [silent] [nomute]
//                                      its UID, DMX address and setup (values 0..255);
//                                      drop: leaves out P percent (0..100) of its answers
//                                      (compares, mutes, setup and DALI answers alike),
//                                      acting on the request all the same; which ones
//                                      comes from a generator with a fixed seed mixed
//                                      with its UID, the same in every run;
//                                      report: the setup items its setup answers carry,
//                                      by tag (2 display, 5 limit, 7 patch enable,
//                                      13 loss, 14 address, 160 version; a converter
//                                      also 4 lamp count, 6 patch), each once; default
//                                      all of them; a write still sets every item it
//                                      carries, reported or not;
//                                      silent: answers no request; nomute: answers
//                                      compares but neither obeys nor acknowledges a mute
//   converter uid=HEX addr=N [dali=K] [busy=MS] [stuck=I,...] [stuckshort=I,...]
//             [stuckpatch=S,...] and the shutter's options
//                                      a DMX-to-DALI converter with K lamps (0..253,
//                                      default 4; sim_dali.h), busy for MS ms (0..3600000,
//                                      default 0) after a search, a randomize or the
//                                      start of a parameter read; the lamps of index
//                                      I,... (below K) keep their parameters (stuck) or
//                                      their short address (stuckshort) when written, and
//                                      the patch elements of short address S,... (below
//                                      64) keep their DMX address; each write is
//                                      acknowledged all the same
//             [dalisilent]             dalisilent: acts on DALI requests but answers none
//                                      (its DALI side hangs); discovery and setup are answered
//   unplug after=N open=M              from the N-th write on, or from the M-th open on,
//                                      the cable is gone (either option alone will do):
//                                      it is no longer listed and does not open again
//   stop after=N                       right after its N-th write on cable 0 the
//                                      program stops itself (SIGSTOP, as Ctrl-Z
//                                      does) until it is let go on (SIGCONT), so
//                                      that a signal can be sent to it at a known
//                                      point of its run: the write returns once
//                                      the signal has been taken (at most 2 s
//                                      later); may be given more than once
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
constexpr unsigned SIM_MAX_DROP = 100;
constexpr int SIM_PATCH_ELEMENTS = 64;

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
    unsigned drop = 0;  // percent of its answers it leaves out
    std::vector<int> report;  // the tags its setup answers carry, as given; empty: all
    // The words of its directive beyond its setup, in the order given
    // ("silent", "busy=500", "stuck=2,5", ...).
    std::vector<std::string> behaviour;
};

struct SimConverterConfig {
    SimShutterConfig device;  // what it shares with a shutter
    int lamps = 4;
    unsigned busyMs = 0;
    std::vector<int> stuck;   // indexes of the lamps that refuse parameter writes, ascending
    bool daliSilent = false;  // answers no DALI request
    std::vector<int> stuckShort;  // indexes of the lamps that refuse a short address, ascending
    std::vector<int> stuckPatch;  // short addresses whose patch element refuses writes, ascending
};

struct SimConfig {
    int cables = 1;
    bool echo = false;
    unsigned unplugAfter = 0;  // 0: never
    unsigned unplugOpen = 0;   // 0: never
    std::vector<unsigned> stopAfter;  // the writes after which the program stops itself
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
