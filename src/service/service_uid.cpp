#include "service/service_uid.h"

#include "devices/app_genUID.h"
#include "devices/app_identify.h"
#include "service/command_report.h"

void service_identify(const ServiceRequest& r, ServiceReport& rep)
{
    if (app_identify_send(r.uid) != 1) {
        command_silent(rep, r.uid);
        return;
    }
    rep.done = service_hex(r.uid) + " identifies itself";
}

void service_assignUid(const ServiceRequest& r, ServiceReport& rep)
{
    // Made here rather than inside the assignment, so that the report can
    // name it and the read-back can address it.
    const uint32_t newUid = r.newUid.value_or(app_genNewUID(nullptr));
    rep.newUid = newUid;
    if (app_genUid(r.uid, newUid) != 1) {
        command_silent(rep, r.uid);
        return;
    }
    const bool answered = command_readSetup(newUid);
    if (!answered) {
        command_fail(rep, SERVICE_MISMATCH,
             service_hex(r.uid) + " took the assignment but does not answer as " + service_hex(newUid));
    }
    rep.devices.push_back(command_deviceReport(newUid, answered));
    rep.done = service_hex(r.uid) + " is now " + service_hex(newUid);
}
