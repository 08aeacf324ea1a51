#include "service/service_setup.h"

#include "service/command_report.h"
#include "service/service_kind.h"
#include "service/service_conflicts.h"

namespace {

setup_values valuesOf(const dev_record& r, const SetupChange& c)
{
    setup_values v = service_setupOf(r);
    v.addr = c.addr.value_or(v.addr);
    v.lossMode = c.loss.value_or(v.lossMode);
    v.display0 = c.display[0].value_or(v.display0);
    v.display1 = c.display[1].value_or(v.display1);
    v.limit0 = c.limit[0].value_or(v.limit0);
    v.limit1 = c.limit[1].value_or(v.limit1);
    v.patchEn = c.patchEnable.value_or(v.patchEn);
    return v;
}

// The items in which the record differs from what was written, as
// "NAME written W, read R".
std::string setupDifferences(const dev_record& r, const setup_values& v)
{
    const struct {
        const char* name;
        int written, read;
    } items[] = {{"addr", v.addr, r.addr},           {"loss", v.lossMode, r.lossMode},
                 {"display[0]", v.display0, r.display[0]}, {"display[1]", v.display1, r.display[1]},
                 {"limit[0]", v.limit0, r.limit[0]}, {"limit[1]", v.limit1, r.limit[1]},
                 {"patch-enable", v.patchEn, r.patchEn}};
    std::string text;
    for (const auto& item : items) {
        if (item.written != item.read) {
            text += std::string(text.empty() ? "" : "; ") + item.name + " written " + command_number(item.written) +
                    ", read " + command_number(item.read);
        }
    }
    return text;
}

// The device's setup as it would be after the write: for the warnings of a
// moved address or an overlapping footprint.
void warnOfConflicts(const ServiceRequest& r, const setup_values& v, ServiceReport& rep)
{
    const dev_record& record = *getDevUID(r.uid);
    const LineDevice before = linefile_ofRecord(record, kind_of(r.uid), false, false);
    LineDevice after = before;
    after.addr = v.addr;
    if (after.kind == DeviceKind::Converter) {
        after.patchEnable = v.patchEn;
    }
    const std::string moved = conflict_addressMove(before, after);
    if (!moved.empty()) {
        rep.warnings.push_back(moved);
    }
    command_overlapWarnings(rep, after, r.lineFile);
}

void writeSetup(const ServiceRequest& r, ServiceReport& rep)
{
    std::string error;
    const setup_values values = valuesOf(*getDevUID(r.uid), r.setup);
    warnOfConflicts(r, values, rep);
    const int status = service_writeSetup(r.uid, values, error);
    if (status != SERVICE_OK) {
        command_fail(rep, status, error);
    }
    rep.done = "setup written and read back";
}

}  // namespace

void service_setup(const ServiceRequest& r, ServiceReport& rep)
{
    const bool answered = command_readSetup(r.uid);
    if (!answered) {
        command_silent(rep, r.uid);
    } else if (r.setup.any()) {
        writeSetup(r, rep);
    }
    rep.devices.push_back(command_deviceReport(r.uid, answered));
}

setup_values service_setupOf(const dev_record& r)
{
    return {r.addr, r.lossMode, r.display[0], r.display[1], r.limit[0], r.limit[1], r.patchEn};
}

int service_writeSetup(uint32_t uid, const setup_values& v, std::string& error)
{
    if (app_setup_send(uid, &v) != 1 || !command_readSetup(uid)) {
        error = service_hex(uid) + " did not answer";
        return SERVICE_SILENT;
    }
    dev_record read{};
    if (const dev_record* r = getDevUID(uid)) {
        read = *r;
    }
    const std::string differences = setupDifferences(read, v);
    if (!differences.empty()) {
        error = service_hex(uid) + " reads back other values: " + differences;
        return SERVICE_MISMATCH;
    }
    return SERVICE_OK;
}
