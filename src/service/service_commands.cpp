#include "service/service_commands.h"

#include <algorithm>
#include <cstdio>

#include "dali/app_dali.h"
#include "dali/buttonDaliParamSetup.h"
#include "devices/app_discovery.h"
#include "devices/app_genUID.h"
#include "devices/app_identify.h"
#include "devices/app_setup.h"
#include "service/service_monitor.h"

namespace {

// The report of one device as the registry holds it now.
DeviceReport deviceReport(uint32_t uid, bool answered)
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

bool readSetup(uint32_t uid)
{
    return app_setup_read(uid) == 1;
}

// The report's outcome, unless an earlier step already failed.
void fail(ServiceReport& rep, int status, const std::string& error)
{
    if (rep.status == SERVICE_OK) {
        rep.status = status;
        rep.error = error;
    }
}

void silent(ServiceReport& rep, uint32_t uid)
{
    fail(rep, SERVICE_SILENT, service_hex(uid) + " did not answer");
}

std::string number(int n)
{
    return std::to_string(n);
}

// ---------------------------------------------------------------- discover

// Finds the devices and reads each one's setup, as the discovery job does.
void discoverInto(ServiceReport& rep)
{
    monitor_progress("discovery", ProgressKind::Discovery);
    dev_removeAll();
    uint32_t uids[DEV_TABLE_SIZE] = {};
    const int count = app_discovery(uids, DEV_TABLE_SIZE);
    dev_removeAll();
    monitor_progress("reading the setups", ProgressKind::Elapsed);
    std::vector<bool> answered;
    for (int i = 0; i < count; ++i) {
        answered.push_back(readSetup(uids[i]));
    }
    std::string silentOnes;
    for (int i = 0; i < count; ++i) {
        rep.found.push_back(uids[i]);
        rep.devices.push_back(deviceReport(uids[i], answered[i]));
        if (!answered[i]) {
            silentOnes += " " + service_hex(uids[i]);
        }
    }
    if (!silentOnes.empty()) {
        fail(rep, SERVICE_SILENT, "did not answer the setup read:" + silentOnes);
    }
    rep.done = number(count) + (count == 1 ? " device found" : " devices found");
}

// ---------------------------------------------------------------- setup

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
            text += std::string(text.empty() ? "" : "; ") + item.name + " written " + number(item.written) +
                    ", read " + number(item.read);
        }
    }
    return text;
}

void writeSetup(const ServiceRequest& r, ServiceReport& rep)
{
    std::string error;
    const int status = service_writeSetup(r.uid, valuesOf(*getDevUID(r.uid), r.setup), error);
    if (status != SERVICE_OK) {
        fail(rep, status, error);
    }
    rep.done = "setup written and read back";
}

void setup(const ServiceRequest& r, ServiceReport& rep)
{
    const bool answered = readSetup(r.uid);
    if (!answered) {
        silent(rep, r.uid);
    } else if (r.setup.any()) {
        writeSetup(r, rep);
    }
    rep.devices.push_back(deviceReport(r.uid, answered));
}

// ---------------------------------------------------------------- identify, uid

void identify(const ServiceRequest& r, ServiceReport& rep)
{
    if (app_identify_send(r.uid) != 1) {
        silent(rep, r.uid);
        return;
    }
    rep.done = service_hex(r.uid) + " identifies itself";
}

void assignUid(const ServiceRequest& r, ServiceReport& rep)
{
    // Made here rather than inside the assignment, so that the report can
    // name it and the read-back can address it.
    const uint32_t newUid = r.newUid.value_or(app_genNewUID(nullptr));
    rep.newUid = newUid;
    if (app_genUid(r.uid, newUid) != 1) {
        silent(rep, r.uid);
        return;
    }
    const bool answered = readSetup(newUid);
    if (!answered) {
        fail(rep, SERVICE_MISMATCH,
             service_hex(r.uid) + " took the assignment but does not answer as " + service_hex(newUid));
    }
    rep.devices.push_back(deviceReport(newUid, answered));
    rep.done = service_hex(r.uid) + " is now " + service_hex(newUid);
}

// ---------------------------------------------------------------- dali

bool readsParams(const dev_record& r)
{
    return r.ver[0] * 256 + r.ver[1] > DALI_PARAM_VERSION;
}

// Reads the setup first: it tells whether the device is a converter and
// which firmware it runs (whether it reports its lamps' parameters).
bool converterAnswered(uint32_t uid, ServiceReport& rep, const char* lacks)
{
    if (!readSetup(uid)) {
        silent(rep, uid);
        return false;
    }
    if (kind_of(uid) != DeviceKind::Converter) {
        fail(rep, SERVICE_USAGE, service_hex(uid) + " is a " + kind_name(kind_of(uid)) + ": it has no " + lacks);
        return false;
    }
    return true;
}

// Reads the converter's lamps (with their parameters when it reports them).
bool readLamps(uint32_t uid, ServiceReport& rep)
{
    monitor_progress("reading the DALI list", ProgressKind::Elapsed);
    read_dali_from_dev(uid);
    if (dali_rec != uid) {
        silent(rep, uid);
        return false;
    }
    return true;
}

bool entryInList(const ServiceRequest& r, ServiceReport& rep)
{
    const int lamps = dali_entries(getDevUID(r.uid));
    if (r.entry < lamps) {
        return true;
    }
    fail(rep, SERVICE_USAGE,
         "entry " + number(r.entry) + " is past the list of " + service_hex(r.uid) +
             (lamps == 0 ? ": it reports no lamps" : ", which holds entries 0 to " + number(lamps - 1)));
    return false;
}

void searchAll(const ServiceRequest& r, ServiceReport& rep)
{
    const bool randomize = r.dali == DaliAction::Randomize;
    app_dali_search(UID_ALL, randomize ? 0xFF : 0);
    rep.done = std::string(randomize ? "randomize" : "search") + " sent to every converter";
}

void setShort(const ServiceRequest& r, ServiceReport& rep)
{
    if (app_dali_setShort(r.uid, static_cast<uint8_t>(r.shortAddr), static_cast<uint8_t>(r.entry)) != 1) {
        silent(rep, r.uid);
        return;
    }
    if (!readLamps(r.uid, rep)) {
        return;
    }
    const int read = getDevUID(r.uid)->dali[r.entry].shortAddr;
    if (read != r.shortAddr) {
        fail(rep, SERVICE_MISMATCH,
             "entry " + number(r.entry) + " reads back short address " + number(read) + " (written " +
                 number(r.shortAddr) + ")");
    }
    rep.done = "entry " + number(r.entry) + " set to short address " + number(r.shortAddr);
}

dali_param paramOf(const ParamChange& c, const dali_param& now)
{
    dali_param p = now;
    p.levelMax = static_cast<uint8_t>(c.max.value_or(now.levelMax));
    p.levelMin = static_cast<uint8_t>(c.min.value_or(now.levelMin));
    p.levelPowerOn = static_cast<uint8_t>(c.on.value_or(now.levelPowerOn));
    p.levelFail = static_cast<uint8_t>(c.fail.value_or(now.levelFail));
    p.fade = static_cast<uint8_t>(c.fadeTime.value_or(now.fade >> 4) << 4 | c.fadeRate.value_or(now.fade & 0x0F));
    return p;
}

std::string paramText(const dali_param& p)
{
    return "max=" + number(p.levelMax) + " min=" + number(p.levelMin) + " on=" + number(p.levelPowerOn) +
           " fail=" + number(p.levelFail) + " fade=" + number(p.fade >> 4) + "/" + number(p.fade & 0x0F);
}

void writeEntryParam(const ServiceRequest& r, ServiceReport& rep, bool verify)
{
    const dali_param p = paramOf(r.param, getDevUID(r.uid)->dali[r.entry].param);
    if (app_dali_setParam(r.uid, static_cast<uint8_t>(r.entry), &p) != 1) {
        silent(rep, r.uid);
        return;
    }
    rep.done = "parameters written to entry " + number(r.entry);
    if (verify && readLamps(r.uid, rep) && checkDaliParam(&getDevUID(r.uid)->dali[r.entry].param, &p) != 0) {
        fail(rep, SERVICE_MISMATCH,
             "entry " + number(r.entry) + " reads back " + paramText(getDevUID(r.uid)->dali[r.entry].param) +
                 " (written " + paramText(p) + ")");
    }
}

void writeAllParams(const ServiceRequest& r, ServiceReport& rep, bool verify)
{
    const dali_param p = paramOf(r.param, dali_param{});
    rep.done = "parameters written to every lamp of " + service_hex(r.uid);
    if (!verify) {
        if (app_dali_setParam(r.uid, DALI_ENTRY_ALL, &p) != 1) {
            silent(rep, r.uid);
        }
        return;
    }
    monitor_progress("writing and reading back", ProgressKind::Elapsed);
    const int differing = send_to_dev_action(findDevUID(r.uid), &p);
    if (dali_rec != r.uid) {
        silent(rep, r.uid);
    } else if (differing > 0) {
        fail(rep, SERVICE_MISMATCH, number(differing) + " lamps of " + service_hex(r.uid) + " read back other parameters");
    }
}

// Leaves in the registry only the converters that the discovery found, so
// that the network send reaches no shutter.
void keepConverters(const ServiceReport& found, std::vector<dev_record>& kept)
{
    for (const DeviceReport& d : found.devices) {
        if (d.kind == DeviceKind::Converter) {
            kept.push_back(d.record);
        }
    }
    dev_removeAll();
    for (const dev_record& r : kept) {
        const int at = addDevUID(r.uid);
        if (at >= 0) {
            dev[at] = r;
        }
    }
}

void writeNetworkParams(const ServiceRequest& r, ServiceReport& rep)
{
    ServiceReport line;
    discoverInto(line);
    std::vector<dev_record> converters;
    keepConverters(line, converters);
    const bool listed = std::any_of(converters.begin(), converters.end(),
                                    [&](const dev_record& c) { return c.uid == r.uid; });
    if (!listed) {
        fail(rep, SERVICE_SILENT, service_hex(r.uid) + " is not among the converters a discovery found");
        return;
    }
    const dali_param p = paramOf(r.param, dali_param{});
    monitor_progress("writing to every converter and reading back", ProgressKind::Elapsed);
    const int failed = send_to_network_action(&p);
    for (const dev_record& c : converters) {
        rep.found.push_back(c.uid);
    }
    rep.done = "parameters written to every lamp of " + number(static_cast<int>(converters.size())) + " converters";
    if (failed > 0) {
        fail(rep, SERVICE_MISMATCH, number(failed) + " converters read back other parameters (listed above)");
    }
}

void writeParams(const ServiceRequest& r, ServiceReport& rep)
{
    const bool verify = readsParams(*getDevUID(r.uid));
    if (!verify && !r.param.complete()) {
        fail(rep, SERVICE_USAGE,
             service_hex(r.uid) + " reports no lamp parameters: give all of max=A min=B on=C fail=D fade=T/R");
        return;
    }
    if (r.target == ParamTarget::Entry) {
        writeEntryParam(r, rep, verify);
    } else if (r.target == ParamTarget::All) {
        writeAllParams(r, rep, verify);
    } else {
        writeNetworkParams(r, rep);
    }
    if (!verify && r.target != ParamTarget::Network) {
        rep.done += " (not read back: the converter's firmware reports no lamp parameters)";
    }
}

// Everything but the list itself needs the list first: the entry index is
// checked against it before anything is changed.
void daliOnConverter(const ServiceRequest& r, ServiceReport& rep)
{
    if (r.dali == DaliAction::Search || r.dali == DaliAction::Randomize) {
        if (app_dali_search(r.uid, r.dali == DaliAction::Randomize ? 0xFF : 0) != 1) {
            silent(rep, r.uid);
            return;
        }
    }
    if (!readLamps(r.uid, rep)) {
        return;
    }
    if (r.dali == DaliAction::Short && entryInList(r, rep)) {
        setShort(r, rep);
    } else if (r.dali == DaliAction::Param && (r.target != ParamTarget::Entry || entryInList(r, rep))) {
        writeParams(r, rep);
    }
}

void dali(const ServiceRequest& r, ServiceReport& rep)
{
    if (r.uid == UID_ALL) {
        searchAll(r, rep);
        return;
    }
    if (!converterAnswered(r.uid, rep, "DALI lamps")) {
        rep.devices.push_back(deviceReport(r.uid, rep.status != SERVICE_SILENT));
        return;
    }
    daliOnConverter(r, rep);
    rep.devices.insert(rep.devices.begin(), deviceReport(r.uid, rep.status != SERVICE_SILENT));
    rep.lamps = true;
    rep.lampParams = readsParams(rep.devices.front().record);
}

// ---------------------------------------------------------------- patch

std::string patchDifferences(const dev_record& r, const int16_t* written)
{
    std::string text;
    for (int i = 0; i < DEV_PATCH_SIZE; ++i) {
        if (r.dmxPatch[i] != written[i]) {
            text += std::string(text.empty() ? "" : "; ") + "short " + number(i) + " reads back DMX " +
                    number(r.dmxPatch[i]) + " (written " + number(written[i]) + ")";
        }
    }
    return text;
}

void writePatch(const ServiceRequest& r, ServiceReport& rep)
{
    int16_t patch[DEV_PATCH_SIZE];
    std::copy(std::begin(getDevUID(r.uid)->dmxPatch), std::end(getDevUID(r.uid)->dmxPatch), patch);
    for (const PatchChange& c : r.patch) {
        patch[c.shortAddr] = static_cast<int16_t>(c.dmx);
    }
    if (app_setup_dali_send_patch(r.uid, patch) != 1 || !readSetup(r.uid)) {
        silent(rep, r.uid);
        return;
    }
    const std::string differences = patchDifferences(*getDevUID(r.uid), patch);
    if (!differences.empty()) {
        fail(rep, SERVICE_MISMATCH, service_hex(r.uid) + " reads back another patch: " + differences);
    }
    rep.done = "patch written and read back";
}

void patch(const ServiceRequest& r, ServiceReport& rep)
{
    if (converterAnswered(r.uid, rep, "patch") && !r.patch.empty()) {
        writePatch(r, rep);
    }
    rep.devices.push_back(deviceReport(r.uid, rep.status != SERVICE_SILENT));
    rep.patch = kind_of(r.uid) == DeviceKind::Converter;
}

}  // namespace

setup_values service_setupOf(const dev_record& r)
{
    return {r.addr, r.lossMode, r.display[0], r.display[1], r.limit[0], r.limit[1], r.patchEn};
}

int service_writeSetup(uint32_t uid, const setup_values& v, std::string& error)
{
    if (app_setup_send(uid, &v) != 1 || !readSetup(uid)) {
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

std::string service_hex(uint32_t uid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(uid));
    return text;
}

std::string service_commandName(const ServiceRequest& r)
{
    static const char* const daliNames[] = {"dali list", "dali search", "dali randomize", "dali short", "dali param"};
    switch (r.command) {
    case ServiceCommand::Discover: return "discover";
    case ServiceCommand::Setup: return "setup";
    case ServiceCommand::Identify: return "identify";
    case ServiceCommand::Uid: return "uid";
    case ServiceCommand::Dali: return daliNames[static_cast<int>(r.dali)];
    case ServiceCommand::Patch: return "patch";
    case ServiceCommand::Window: return "window";
    case ServiceCommand::Version: return "version";
    default: return "help";
    }
}

ServiceReport service_run(const ServiceRequest& r)
{
    ServiceReport rep;
    rep.command = service_commandName(r);
    switch (r.command) {
    case ServiceCommand::Discover: discoverInto(rep); break;
    case ServiceCommand::Setup: setup(r, rep); break;
    case ServiceCommand::Identify: identify(r, rep); break;
    case ServiceCommand::Uid: assignUid(r, rep); break;
    case ServiceCommand::Dali: dali(r, rep); break;
    case ServiceCommand::Patch: patch(r, rep); break;
    default: break;
    }
    return rep;
}
