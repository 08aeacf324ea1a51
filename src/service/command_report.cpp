#include "service/command_report.h"

#include "devices/app_setup.h"
#include "service/service_kind.h"

DeviceReport command_deviceReport(uint32_t uid, bool answered)
{
    DeviceReport d;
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
