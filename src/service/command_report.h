// What every command family of the service program shares: the report of a
// device as the registry holds it, the setup read, and the outcome of a
// report, which the first failure sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/service_commands.h"
#include "service/service_linefile.h"

// The report of one device as the registry holds it now.
DeviceReport command_deviceReport(uint32_t uid, bool answered);
// Reads the device's setup into the registry; whether it answered.
bool command_readSetup(uint32_t uid);
// The report's outcome, unless an earlier step already failed.
void command_fail(ServiceReport& rep, int status, const std::string& error);
// "UID did not answer", status SERVICE_SILENT.
void command_silent(ServiceReport& rep, uint32_t uid);
// The same for a setup read, the first thing most commands send, with what
// to try: a discovery for the UIDs that answer, the cable, the UID given.
void command_setupSilent(ServiceReport& rep, uint32_t uid);
// A number as decimal text.
std::string command_number(int n);
// Reads the setup first: it tells whether the device is a converter and
// which firmware it runs. A shutter is refused with SERVICE_USAGE, naming
// what it lacks ("DALI lamps", "patch").
bool command_converterAnswered(uint32_t uid, ServiceReport& rep, const char* lacks);
// Whether the converter's firmware reports its lamps' parameters.
bool command_readsParams(const dev_record& record);
// The conflicts found before a write: none, false; refused (SERVICE_USAGE,
// nothing written), true; with force each becomes a warning and false.
bool command_refused(ServiceReport& rep, const std::vector<std::string>& conflicts, bool force);
// The overlaps of the device's footprint, as it would be, with the other
// devices of the saved line lineFile (when given): warnings of rep.
void command_overlapWarnings(ServiceReport& rep, const LineDevice& after, const std::string& lineFile);
// Reads the saved line a command works on (rep names the file and is
// brief); false, with rep failed (SERVICE_USAGE), when it cannot be read.
bool command_readLineFile(ServiceReport& rep, const std::string& file, LineConfig& line);
