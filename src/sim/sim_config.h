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
#pragma once

#include <cstdint>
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
