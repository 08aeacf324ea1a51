// The service program's commands, each a thin layer over the device
// commands of the library: it calls them in order, checks that every
// addressed device answered, reads back what it wrote, and collects what the
// registry then holds into a report for the output. Runs on the calling
// thread; the cable must have been checked (service_line) first. Each family
// of commands has a module of its own (service_discover, service_setup,
// service_uid, service_dali, service_patch); this one dispatches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "service/service_cli.h"
#include "service/service_kind.h"

struct DeviceReport {
    dev_record record{};  // as the registry held it after the command
    DeviceKind kind = DeviceKind::Unknown;
    bool answered = false;
};

// What became of one converter of a parameter write to the network.
struct ConverterOutcome {
    uint32_t uid = 0;
    int status = SERVICE_OK;  // SERVICE_OK, SERVICE_SILENT or SERVICE_MISMATCH
    bool readBack = false;    // its firmware reports the lamps' parameters, and they were read
    int differing = 0;        // lamps that read back other parameters
};

// One difference that check finds: "UID: what: saved -> now".
struct LineDifference {
    uint32_t uid;
    std::string what, saved, now;

    bool operator==(const LineDifference&) const = default;
};

struct ServiceReport {
    std::string command;              // "discover", "setup", "dali list", ...
    int status = SERVICE_OK;
    std::string error;                // what went wrong, when status is not 0
    std::vector<uint32_t> found;      // discover: the UIDs in the order found
    std::vector<DeviceReport> devices;  // the devices addressed, with their setup
    bool lamps = false;               // show the DALI lamps of devices[0]
    bool lampParams = false;          // the converter reports its lamps' parameters
    bool patch = false;               // show the patch of devices[0]
    std::optional<uint32_t> newUid;   // uid: the UID given
    std::vector<ConverterOutcome> converters;  // param network: every converter written
    std::string done;                 // what was done, in one line
    std::vector<std::string> steps;   // save, restore: what was done to each device, a line each
    std::vector<LineDifference> differences;  // check
    std::string file;                 // save, check, restore: the file
    std::vector<std::string> warnings;  // on standard error, also when the command succeeds
    bool brief = false;               // text: the steps and differences, not each device's setup
};

// The command's name as reports give it ("dali list", "patch", ...).
std::string service_commandName(const ServiceRequest& r);
// Runs the request (any but Help, Version and Window).
ServiceReport service_run(const ServiceRequest& r);

// "%08X" of a UID.
std::string service_hex(uint32_t uid);
// What became of a converter, in words: "written and read back", "written,
// not read back: ...", "did not answer", "N lamps read back other parameters".
std::string service_outcomeText(const ConverterOutcome& o);
