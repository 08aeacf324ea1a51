/*
 * Helpers shared by the service commands for building reports: a device report copied from the
 * registry, setup reads, refusals and overlap warnings. Every failure helper goes through
 * command_fail. Once a report holds a status other than SERVICE_OK, later failures, silences and
 * refusals leave its status and error as they are, while warnings keep accumulating.
 */
#include "service/command_report.h"

#include "dali/app_dali.h"
#include "devices/app_setup.h"
#include "service/service_conflicts.h"
#include "service/service_kind.h"

DeviceReport command_deviceReport(uint32_t uid, bool answered)
{
    DeviceReport d;
    // When the registry has no record for the UID, the record keeps its default value; uid, kind
    // and answered are set either way.
    if (const dev_record* r = getDevUID(uid)) {
        d.record = *r;
    }
    d.record.uid = uid;
    d.kind = kind_of(uid);
    d.answered = answered;
    return d;
}

bool command_readSetup(uint32_t uid)
{
    // Only a return of exactly 1 counts as an answer; any other value, including another positive
    // one, counts as silence.
    return app_setup_read(uid) == 1;
}

void command_fail(ServiceReport& rep, int status, const std::string& error)
{
    if (rep.status == SERVICE_OK) {
        rep.status = status;
        rep.error = error;
    }
}

void command_silent(ServiceReport& rep, uint32_t uid)
{
    command_fail(rep, SERVICE_SILENT, service_hex(uid) + " did not answer");
}

void command_setupSilent(ServiceReport& rep, uint32_t uid)
{
    command_fail(rep, SERVICE_SILENT,
                 service_hex(uid) + " did not answer a setup read: 'obscuron-service discover' lists the UIDs that "
                                    "answer; check the cable and the UID");
}

std::string command_number(int n)
{
    return std::to_string(n);
}

// Reads the setup first: it tells whether the device is a converter and
// which firmware it runs (whether it reports its lamps' parameters).
bool command_converterAnswered(uint32_t uid, ServiceReport& rep, const char* lacks)
{
    if (!command_readSetup(uid)) {
        command_setupSilent(rep, uid);
        return false;
    }
    if (kind_of(uid) != DeviceKind::Converter) {
        command_fail(rep, SERVICE_USAGE, service_hex(uid) + " is a " + kind_name(kind_of(uid)) + ": it has no " + lacks);
        return false;
    }
    return true;
}

bool command_readsParams(const dev_record& r)
{
    // The version bytes form one number, high byte first: ver {1, 5} gives 261, which reads
    // parameters only if it is above DALI_PARAM_VERSION.
    return r.ver[0] * 256 + r.ver[1] > DALI_PARAM_VERSION;
}

bool command_refused(ServiceReport& rep, const std::vector<std::string>& conflicts, bool force)
{
    if (conflicts.empty()) {
        return false;
    }
    // With force, each conflict is kept as a warning and false lets the write go ahead; the
    // report's status is not touched.
    if (force) {
        for (const std::string& c : conflicts) {
            rep.warnings.push_back("written all the same (--force): " + c);
        }
        return false;
    }
    std::string text = "refused, nothing was written (--force writes it all the same):";
    for (const std::string& c : conflicts) {
        text += "\n  " + c;
    }
    command_fail(rep, SERVICE_USAGE, text);
    return true;
}

void command_overlapWarnings(ServiceReport& rep, const LineDevice& after, const std::string& lineFile)
{
    // The changed device goes first, so its new footprint is the one compared; its saved entry is
    // skipped below so that it is not compared with its own old state.
    std::vector<LineDevice> devices = {after};
    LineConfig saved;
    std::string error;
    // The file was read once before the command began; it is there.
    if (!lineFile.empty() && linefile_read(lineFile, saved, error)) {
        for (const auto& [uid, d] : saved) {
            if (uid != after.uid) {
                devices.push_back(d);
            }
        }
    }
    for (const std::string& w : conflict_overlaps(devices, {after.uid})) {
        rep.warnings.push_back(w);
    }
}

bool command_readLineFile(ServiceReport& rep, const std::string& file, LineConfig& line)
{
    // The file name and the brief flag are set before the read, so they are on the report even
    // when the read fails.
    rep.file = file;
    rep.brief = true;
    std::string error;
    if (!linefile_read(file, line, error)) {
        command_fail(rep, SERVICE_USAGE, error);
        return false;
    }
    return true;
}
