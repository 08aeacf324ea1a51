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

// Writes p to every lamp of the converter and, when its firmware reports the
// lamps' parameters, reads them back.
ConverterOutcome writeConverter(uint32_t uid, const dali_param& p)
{
    ConverterOutcome o;
    o.uid = uid;
    dev_record* record = getDevUID(uid);
    if (app_dali_setParam(uid, DALI_ENTRY_ALL, &p) != 1 || !record) {
        o.status = SERVICE_SILENT;
        return o;
    }
    if (!readsParams(*record)) {
        return o;
    }
    o.differing = read_check_dali_param(record, &p);
    o.readBack = true;
    if (dali_rec != uid) {
        o.status = SERVICE_SILENT;
    } else if (o.differing > 0) {
        o.status = SERVICE_MISMATCH;
    }
    return o;
}

void writeAllParams(const ServiceRequest& r, ServiceReport& rep)
{
    const dali_param p = paramOf(r.param, dali_param{});
    rep.done = "parameters written to every lamp of " + service_hex(r.uid);
    monitor_progress("writing and reading back", ProgressKind::Elapsed);
    const ConverterOutcome o = writeConverter(r.uid, p);
    if (o.status == SERVICE_SILENT) {
        command_silent(rep, r.uid);
    } else if (o.status == SERVICE_MISMATCH) {
        command_fail(rep, SERVICE_MISMATCH,
                     command_number(o.differing) + " lamps of " + service_hex(r.uid) + " read back other parameters");
    }
}

// "N converters WHAT: UID UID" of the outcomes with this status; "" when none.
std::string convertersWith(const std::vector<ConverterOutcome>& outcomes, int status, const char* what)
{
    std::string uids;
    int count = 0;
    for (const ConverterOutcome& o : outcomes) {
        if (o.status == status) {
            uids += " " + service_hex(o.uid);
            ++count;
        }
    }
    return count == 0 ? "" : command_number(count) + " converters " + what + ":" + uids;
}

// Every converter a discovery finds gets the parameters and has an outcome of
// its own; a silent one (status 2) weighs more than one that reads back
// otherwise (3), and the error names them all.
void writeNetworkParams(const ServiceRequest& r, ServiceReport& rep)
{
    ServiceReport line;
    service_discover(line);
    std::vector<uint32_t> converters;
    for (const DeviceReport& d : line.devices) {
        if (d.kind == DeviceKind::Converter) {
            converters.push_back(d.record.uid);
        }
    }
    if (std::find(converters.begin(), converters.end(), r.uid) == converters.end()) {
        command_fail(rep, SERVICE_SILENT, service_hex(r.uid) + " is not among the converters a discovery found");
        return;
    }
    const dali_param p = paramOf(r.param, dali_param{});
    monitor_progress("writing to every converter and reading back", ProgressKind::Elapsed);
    for (uint32_t uid : converters) {
        rep.converters.push_back(writeConverter(uid, p));
        rep.found.push_back(uid);
    }
    rep.done = "parameters written to every lamp of " + command_number(static_cast<int>(converters.size())) + " converters";
    const std::string silent = convertersWith(rep.converters, SERVICE_SILENT, "did not answer");
    const std::string otherwise = convertersWith(rep.converters, SERVICE_MISMATCH, "read back other parameters");
    const std::string both = silent + (silent.empty() || otherwise.empty() ? "" : "; ") + otherwise;
    if (!both.empty()) {
        command_fail(rep, silent.empty() ? SERVICE_MISMATCH : SERVICE_SILENT, both);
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
        writeAllParams(r, rep);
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
