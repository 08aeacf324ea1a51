/*
 * Turns a parsed request into a report. service_run names the command, reads the optional --line
 * file, and hands the request to the module for its command family, which fills the same report.
 * The remaining functions format a UID as eight hex digits and put a converter's outcome into
 * words for the reports. Help, Version and Window reach no module here, so they get a report with
 * only the command's name and status OK.
 */
#include "service/service_commands.h"

#include <cstdio>

#include "service/command_report.h"
#include "service/service_check.h"
#include "service/service_dali.h"
#include "service/service_discover.h"
#include "service/service_patch.h"
#include "service/service_restore.h"
#include "service/service_save.h"
#include "service/service_setup.h"
#include "service/service_uid.h"

std::string service_hex(uint32_t uid)
{
    char text[16];
    // A uint32_t takes at most eight hex digits, so 16 bytes hold it and the terminator; 0x102
    // gives "00000102".
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(uid));
    return text;
}

std::string service_outcomeText(const ConverterOutcome& o)
{
    // The status picks the words; readBack counts only when the status is OK, so a converter that
    // answered but whose firmware reports no parameters gets the "not read back" text.
    if (o.status == SERVICE_SILENT) {
        return "did not answer";
    }
    if (o.status == SERVICE_MISMATCH) {
        return std::to_string(o.differing) + " lamps read back other parameters";
    }
    return o.readBack ? "written and read back" : "written, not read back: its firmware reports no lamp parameters";
}

std::string service_commandName(const ServiceRequest& r)
{
    // Indexed by the DaliAction value, so the order must follow the enum: List, Search, Randomize,
    // Short, ShortAll, Param. A new action needs its name here, or the index runs past the array.
    static const char* const daliNames[] = {"dali list",  "dali search",    "dali randomize",
                                            "dali short", "dali short all", "dali param"};
    switch (r.command) {
    case ServiceCommand::Discover: return "discover";
    case ServiceCommand::Setup: return "setup";
    case ServiceCommand::Identify: return "identify";
    case ServiceCommand::Uid: return "uid";
    case ServiceCommand::Dali: return daliNames[static_cast<int>(r.dali)];
    case ServiceCommand::Patch: return "patch";
    case ServiceCommand::Save: return "save";
    case ServiceCommand::Check: return "check";
    case ServiceCommand::Restore: return "restore";
    case ServiceCommand::Window: return "window";
    case ServiceCommand::Version: return "version";
    // Help, and any command not listed above, is named "help".
    default: return "help";
    }
}

ServiceReport service_run(const ServiceRequest& r)
{
    ServiceReport rep;
    rep.command = service_commandName(r);
    LineConfig others;
    std::string error;
    // The line file is read before any device command runs; if it cannot be read, the command is
    // refused with SERVICE_USAGE and linefile_read's error, and nothing reaches the line.
    if (!r.lineFile.empty() && !linefile_read(r.lineFile, others, error)) {
        command_fail(rep, SERVICE_USAGE, error);
        return rep;
    }
    switch (r.command) {
    case ServiceCommand::Discover: service_discover(rep); break;
    case ServiceCommand::Setup: service_setup(r, rep); break;
    case ServiceCommand::Identify: service_identify(r, rep); break;
    case ServiceCommand::Uid: service_assignUid(r, rep); break;
    case ServiceCommand::Dali: service_dali(r, rep); break;
    case ServiceCommand::Patch: service_patch(r, rep); break;
    case ServiceCommand::Save: service_save(r, rep); break;
    case ServiceCommand::Check: service_check(r, rep); break;
    case ServiceCommand::Restore: service_restore(r, rep); break;
    // Help, Version and Window leave the report as built above.
    default: break;
    }
    return rep;
}
