// The service program's identify and uid: a device shows itself, or takes a
// new UID.
//
// A new UID must be free on the line: no device answers a setup read to it.
// A NEW given on the command line that is taken is refused (SERVICE_USAGE)
// with nothing sent to the device. A UID made from the date and time that is
// taken, or that this process handed out already, gives way to the UID of a
// moment two seconds later, and so on (never into UIDs with the top bit set,
// which no discovery finds), so that UIDs assigned in quick succession never
// come out alike. The UID is told (output_note) before the assignment is
// sent, so that a cable fault during it never hides which UID the device may
// now carry.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "service/service_commands.h"

void service_identify(const ServiceRequest& r, ServiceReport& rep);
void service_assignUid(const ServiceRequest& r, ServiceReport& rep);

// The UID being given to a device, from the moment it is told until the
// process ends; 0 before. Read by the report of a cable that fails meanwhile.
uint32_t uid_pending();

// The environment variable that fixes the moment from which UIDs are made,
// as local time "YYYY-MM-DDTHH:MM:SS". For tests only: a technician never
// sets it.
inline constexpr const char* UID_TIME_VARIABLE = "OBSCURON_UID_TIME";
// The moment UIDs are made from: now, or the one UID_TIME_VARIABLE gives;
// nullopt with error set when the variable does not read as a time.
std::optional<std::time_t> uid_moment(std::string& error);
