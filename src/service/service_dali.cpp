#include "service/service_dali.h"

#include <algorithm>

#include "dali/app_dali.h"
#include "dali/buttonDaliParamSetup.h"
#include "service/command_report.h"
#include "service/service_discover.h"
#include "service/service_kind.h"
#include "service/service_monitor.h"

namespace {

bool readsParams(const dev_record& r)
{
    return r.ver[0] * 256 + r.ver[1] > DALI_PARAM_VERSION;
}

// Reads the converter's lamps (with their parameters when it reports them).
bool readLamps(uint32_t uid, ServiceReport& rep)
{
    monitor_progress("reading the DALI list", ProgressKind::Elapsed);
    read_dali_from_dev(uid);
    if (dali_rec != uid) {
        command_silent(rep, uid);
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
    command_fail(rep, SERVICE_USAGE,
         "entry " + command_number(r.entry) + " is past the list of " + service_hex(r.uid) +
             (lamps == 0 ? ": it reports no lamps" : ", which holds entries 0 to " + command_number(lamps - 1)));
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
        command_silent(rep, r.uid);
        return;
    }
    if (!readLamps(r.uid, rep)) {
        return;
    }
    const int read = getDevUID(r.uid)->dali[r.entry].shortAddr;
    if (read != r.shortAddr) {
        command_fail(rep, SERVICE_MISMATCH,
             "entry " + command_number(r.entry) + " reads back short address " + command_number(read) + " (written " +
                 command_number(r.shortAddr) + ")");
    }
    rep.done = "entry " + command_number(r.entry) + " set to short address " + command_number(r.shortAddr);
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
    return "max=" + command_number(p.levelMax) + " min=" + command_number(p.levelMin) + " on=" + command_number(p.levelPowerOn) +
           " fail=" + command_number(p.levelFail) + " fade=" + command_number(p.fade >> 4) + "/" + command_number(p.fade & 0x0F);
}

void writeEntryParam(const ServiceRequest& r, ServiceReport& rep, bool verify)
{
    const dali_param p = paramOf(r.param, getDevUID(r.uid)->dali[r.entry].param);
    if (app_dali_setParam(r.uid, static_cast<uint8_t>(r.entry), &p) != 1) {
        command_silent(rep, r.uid);
        return;
    }
    rep.done = "parameters written to entry " + command_number(r.entry);
    if (verify && readLamps(r.uid, rep) && checkDaliParam(&getDevUID(r.uid)->dali[r.entry].param, &p) != 0) {
        command_fail(rep, SERVICE_MISMATCH,
             "entry " + command_number(r.entry) + " reads back " + paramText(getDevUID(r.uid)->dali[r.entry].param) +
                 " (written " + paramText(p) + ")");
    }
}

void writeAllParams(const ServiceRequest& r, ServiceReport& rep, bool verify)
{
    const dali_param p = paramOf(r.param, dali_param{});
    rep.done = "parameters written to every lamp of " + service_hex(r.uid);
    if (!verify) {
        if (app_dali_setParam(r.uid, DALI_ENTRY_ALL, &p) != 1) {
            command_silent(rep, r.uid);
        }
        return;
    }
    monitor_progress("writing and reading back", ProgressKind::Elapsed);
    const int differing = send_to_dev_action(findDevUID(r.uid), &p);
    if (dali_rec != r.uid) {
        command_silent(rep, r.uid);
    } else if (differing > 0) {
        command_fail(rep, SERVICE_MISMATCH, command_number(differing) + " lamps of " + service_hex(r.uid) + " read back other parameters");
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
    service_discover(line);
    std::vector<dev_record> converters;
    keepConverters(line, converters);
    const bool listed = std::any_of(converters.begin(), converters.end(),
                                    [&](const dev_record& c) { return c.uid == r.uid; });
    if (!listed) {
        command_fail(rep, SERVICE_SILENT, service_hex(r.uid) + " is not among the converters a discovery found");
        return;
    }
    const dali_param p = paramOf(r.param, dali_param{});
    monitor_progress("writing to every converter and reading back", ProgressKind::Elapsed);
    const int failed = send_to_network_action(&p);
    for (const dev_record& c : converters) {
        rep.found.push_back(c.uid);
    }
    rep.done = "parameters written to every lamp of " + command_number(static_cast<int>(converters.size())) + " converters";
    if (failed > 0) {
        command_fail(rep, SERVICE_MISMATCH, command_number(failed) + " converters read back other parameters (listed above)");
    }
}

void writeParams(const ServiceRequest& r, ServiceReport& rep)
{
    const bool verify = readsParams(*getDevUID(r.uid));
    if (!verify && !r.param.complete()) {
        command_fail(rep, SERVICE_USAGE,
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
            command_silent(rep, r.uid);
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

}  // namespace

void service_dali(const ServiceRequest& r, ServiceReport& rep)
{
    if (r.uid == UID_ALL) {
        searchAll(r, rep);
        return;
    }
    if (!command_converterAnswered(r.uid, rep, "DALI lamps")) {
        rep.devices.push_back(command_deviceReport(r.uid, rep.status != SERVICE_SILENT));
        return;
    }
    daliOnConverter(r, rep);
    rep.devices.insert(rep.devices.begin(), command_deviceReport(r.uid, rep.status != SERVICE_SILENT));
    rep.lamps = true;
    rep.lampParams = readsParams(rep.devices.front().record);
}
