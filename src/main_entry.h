// The program's entry: banner, option scan and checks, then one mode (cable
// list, window, command-line job or firmware update).
#pragma once

#include <cstdio>
#include <string>

// Runs the program as main() would; returns the exit status.
int obscuron_main(int argc, char* argv[]);

constexpr long long CLI_NOT_GIVEN = -1;
// Where a typed number far out of every range is held.
constexpr long long CLI_NUMBER_BOUND = 1000000000000LL;

// A number from the command line: its value (within +-CLI_NUMBER_BOUND, so
// no check can overflow) and the number as it was typed, for messages.
struct CliNumber {
    long long value;
    std::string shown;
};

// What the option scan found.
struct CliSettings {
    CliNumber address{CLI_NOT_GIVEN, "-1"};      // "-a": 1..512, or all
    CliNumber value{CLI_NOT_GIVEN, "-1"};        // "-v": 0..255
    CliNumber deviceIndex{0, "0"};               // "-d": 0..4
    CliNumber length{512, "512"};                // "-D": channels per frame, 1..512
    bool lengthGiven = false;
    bool dmxOutput = false;
    const char* firmwareFile = nullptr;
    bool noWindow = false;
    bool usage = false;
    bool listNow = false;
};

// Scans the words argv[1..argc-1]; stops at "-l".
CliSettings cli_scanOptions(int argc, char* argv[]);
// The checks made before any cable is touched: -1 when all pass, else the
// exit status, with the usage text written to out or the error to err.
int cli_checkSettings(const CliSettings& s, const char* self, std::FILE* out, std::FILE* err);
