/*
 * Chooses a new UID for a device and hands it over, and asks a device to identify itself.
 * newUidFor picks the UID. A NEW from the request is checked against the line. Otherwise UIDs are
 * made from a moment (now, or the time the environment fixes) and from the two-second steps after
 * it, until one is neither answered on the line nor already in handedOut. service_assignUid
 * records the choice in handedOut and pending, tells it, sends the assignment and reads the setup
 * back under the new UID. uid_pending reads pending for the report of a cable that fails.
 */
#include "service/service_uid.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "devices/app_genUID.h"
#include "devices/app_identify.h"
#include "service/command_report.h"
#include "service/service_monitor.h"
#include "service/service_output.h"

namespace {

constexpr uint32_t UID_TOP_BIT = 0x80000000u;
constexpr int UID_STEP_SECONDS = 2;  // one step of the packed time
constexpr int MAX_CANDIDATES = 256;  // moments tried before giving up

std::atomic<uint32_t> pending{0};
std::set<uint32_t> handedOut;  // the command's thread only

// Whether a device answers to uid.
bool taken(uint32_t uid)
{
    return command_readSetup(uid);
}

// A UID nobody on the line answers to, made from the moment or one of the
// two-second steps after it; 0 with the reason in rep when there is none.
uint32_t freeMadeUid(std::time_t moment, ServiceReport& rep)
{
    // 256 candidates two seconds apart reach at most 510 seconds past moment. A UID handed out
    // earlier by this process is skipped even when its device does not answer to it yet.
    for (int step = 0; step < MAX_CANDIDATES; ++step) {
        const uint32_t uid = app_genUidAt(moment + static_cast<std::time_t>(step) * UID_STEP_SECONDS);
        // The search stops at the first made UID with the top bit set instead of trying the next
        // step.
        if (uid & UID_TOP_BIT) {
            command_fail(rep, SERVICE_USAGE,
                         "the UID made from the date and time, " + service_hex(uid) +
                             ", has its top bit set (years 2064 to 2127): give NEW");
            return 0;
        }
        if (!handedOut.count(uid) && !taken(uid)) {
            return uid;
        }
    }
    command_fail(rep, SERVICE_USAGE, "no free UID among " + command_number(MAX_CANDIDATES) +
                                         " made from the date and time: give NEW");
    return 0;
}

// The NEW given, when no device answers to it; 0 with the reason in rep.
uint32_t freeGivenUid(uint32_t uid, uint32_t given, ServiceReport& rep)
{
    // A device is not given its own UID: this is refused before anything is probed on the line.
    if (given == uid) {
        command_fail(rep, SERVICE_USAGE, service_hex(uid) + " has the UID " + service_hex(given) + " already");
        return 0;
    }
    // When another device answers a setup read to NEW, the request is refused and nothing reaches
    // the target device.
    if (taken(given)) {
        command_fail(rep, SERVICE_USAGE,
                     "UID " + service_hex(given) + " is taken: a device on the line answers to it; nothing was sent to " +
                         service_hex(uid));
        return 0;
    }
    return given;
}

uint32_t newUidFor(const ServiceRequest& r, ServiceReport& rep)
{
    // A NEW in the request wins, and the clock is read only when none was given.
    if (r.newUid) {
        return freeGivenUid(r.uid, *r.newUid, rep);
    }
    std::string error;
    const std::optional<std::time_t> moment = uid_moment(error);
    if (!moment) {
        command_fail(rep, SERVICE_USAGE, error);
        return 0;
    }
    return freeMadeUid(*moment, rep);
}

}  // namespace

uint32_t uid_pending()
{
    return pending.load();
}

std::optional<std::time_t> uid_moment(std::string& error)
{
    const char* fixed = std::getenv(UID_TIME_VARIABLE);
    if (!fixed) {
        return std::time(nullptr);
    }
    std::tm local{};
    char end = 0;
    // The trailing %c catches anything after the seconds. "2030-01-02T03:04:05" fills six fields
    // and returns 6, while "2030-01-02T03:04:05Z" also fills end, returns 7 and is refused.
    if (std::sscanf(fixed, "%4d-%2d-%2dT%2d:%2d:%2d%c", &local.tm_year, &local.tm_mon, &local.tm_mday, &local.tm_hour,
                    &local.tm_min, &local.tm_sec, &end) != 6) {
        error = std::string(UID_TIME_VARIABLE) + " '" + fixed + "' is not YYYY-MM-DDTHH:MM:SS";
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0. tm_isdst of -1 lets mktime decide whether
    // daylight saving time applies to that local time.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

void service_identify(const ServiceRequest& r, ServiceReport& rep)
{
    // Any result other than 1 from the send is reported as a silent device.
    if (app_identify_send(r.uid) != 1) {
        command_silent(rep, r.uid);
        return;
    }
    rep.done = service_hex(r.uid) + " identifies itself";
}

void service_assignUid(const ServiceRequest& r, ServiceReport& rep)
{
    const uint32_t newUid = newUidFor(r, rep);
    if (newUid == 0 || monitor_cableLost()) {
        return;  // a probe that went unanswered on a failed cable proves nothing
    }
    // Recorded and told before sending. A cable that fails during app_genUid then still leaves the
    // UID in uid_pending and in the output, and later assignments in this process skip it.
    handedOut.insert(newUid);
    rep.newUid = newUid;
    pending = newUid;
    output_note("giving " + service_hex(r.uid) + " the UID " + service_hex(newUid));
    if (app_genUid(r.uid, newUid) != 1) {
        command_silent(rep, r.uid);
        return;
    }
    // The device is read back under the new UID to confirm the change. A device that took the
    // command but stays silent gives SERVICE_MISMATCH, and its report still lists the new UID, as
    // not answering.
    const bool answered = command_readSetup(newUid);
    if (!answered) {
        command_fail(rep, SERVICE_MISMATCH,
                     service_hex(r.uid) + " took the assignment but does not answer as " + service_hex(newUid));
    }
    rep.devices.push_back(command_deviceReport(newUid, answered));
    rep.done = service_hex(r.uid) + " is now " + service_hex(newUid);
}
