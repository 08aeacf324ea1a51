// The service program's command line: the global options, the commands with
// their words, the usage text, and every check that can be made before the
// line is touched. A request that passes holds only values in range.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

enum class ServiceCommand { Help, Version, Discover, Setup, Identify, Uid, Dali, Patch, Save, Check, Restore, Window };
enum class DaliAction { List, Search, Randomize, Short, ShortAll, Param };
// Where a parameter write goes: one list entry, every lamp of the converter,
// every lamp of every converter on the line.
enum class ParamTarget { Entry, All, Network };

// Exit statuses.
constexpr int SERVICE_OK = 0;
constexpr int SERVICE_USAGE = 1;     // bad words or values; nothing changed
constexpr int SERVICE_SILENT = 2;    // a device did not answer, or the cable failed
constexpr int SERVICE_MISMATCH = 3;  // a write was answered but reads back otherwise

// The ranges of the values a technician gives.
constexpr int SERVICE_DMX_MIN = 1;
constexpr int SERVICE_DMX_MAX = 512;
constexpr int SERVICE_BYTE_MAX = 255;
constexpr int SERVICE_SHORT_MAX = 63;       // DALI short addresses 0..63
constexpr int SERVICE_LEVEL_MAX = 254;      // DALI arc levels; 255 is the mask
constexpr int SERVICE_FADE_CODE_MAX = 15;

// The cables a user may choose, as the controller's own -d takes them.
constexpr int SERVICE_CABLE_MAX = 4;
// The UID that addresses every device.
constexpr uint32_t SERVICE_UID_ALL = 0xFFFFFFFF;

// Setup items to write; each is written only when given.
struct SetupChange {
    std::optional<int> addr;
    std::optional<int> loss;
    std::optional<int> display[2];
    std::optional<int> limit[2];
    std::optional<int> patchEnable;

    bool any() const;
};

// DALI parameters to write; fade=T/R gives both fade codes.
struct ParamChange {
    std::optional<int> max, min, on, fail, fadeTime, fadeRate;

    bool complete() const;
    bool none() const;
};

struct PatchChange {
    int shortAddr;  // 0..63
    int dmx;        // 1..512, or 0: the element is cleared
};

struct ServiceRequest {
    ServiceCommand command = ServiceCommand::Help;
    int cable = 0;
    bool json = false;
    bool verbose = false;  // the library's diagnostic lines on standard error
    bool thorough = false;  // discover with the thorough search, not the quick one
    bool force = false;     // writes what the conflict checks would refuse
    std::string lineFile;   // --line: a saved line whose devices the footprint check also knows
    uint32_t uid = 0;
    std::optional<uint32_t> newUid;
    SetupChange setup;
    DaliAction dali = DaliAction::List;
    int entry = 0;
    int shortAddr = 0;     // short: the address; short all: the first address
    ParamTarget target = ParamTarget::Entry;
    ParamChange param;
    std::vector<PatchChange> patch;
    std::optional<int> fillStart;  // patch UID fill START
    // save, check, restore: the file, and the devices named after it (none:
    // the whole line, or the whole file)
    std::string file;
    std::vector<uint32_t> uids;
    // restore FILE --as NEW OLD: uid is NEW, replaced is OLD
    std::optional<uint32_t> replaced;
};

// The words after the program's name. On success the request is filled and
// the error is empty; otherwise the error says what was refused.
struct ParsedCommandLine {
    ServiceRequest request;
    std::string error;
    // The command as far as the words name it ("dali" when the DALI action is
    // none of them, "" when no command is named), also when refused.
    std::string command;
    bool json = false;  // --json stands among the words, also when refused
};

ParsedCommandLine service_parse(const std::vector<std::string>& words);

// The usage text (what --help prints).
void service_usage(FILE* to);
// What a refused command line prints on standard error: the reason, then
// "Try 'obscuron-service --help'." (the whole usage text would scroll the
// reason off a terminal).
void service_usageError(FILE* to, const std::string& error);
// "obscuron-service VERSION".
void service_version(FILE* to);

// A whole decimal number within min..max (shared with the device window's
// setup dialog).
std::optional<int> service_readNumber(const std::string& text, int min, int max);
