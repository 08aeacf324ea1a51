/*
 * Carries out the dali command on one converter, or sends search or randomize to every converter
 * when the UID is UID_ALL. service_dali first checks that the converter answered; daliOnConverter
 * then runs a search if asked, always reads the lamp list into the registry, and branches to the
 * short-address or parameter writes. Each write is first judged on a copy of the lamp list as it
 * would be, and refused unless forced. It is then sent, read back and compared: no answer gives
 * SERVICE_SILENT and a different read-back gives SERVICE_MISMATCH. The registry, reached through
 * getDevUID and dali_rec, is the state every step reads after a read.
 */
#include "service/service_dali.h"

#include <algorithm>
#include <set>

#include "dali/app_dali.h"
#include "dali/buttonDaliParamSetup.h"
#include "service/command_report.h"
#include "service/service_conflicts.h"
#include "service/service_discover.h"
#include "service/service_kind.h"
#include "service/service_linefile.h"
#include "service/service_monitor.h"

namespace {

// Reads the converter's lamps (with their parameters when it reports them).
bool readLamps(uint32_t uid, ServiceReport& rep)
{
    // After the read, dali_rec must name this converter; any other value means its list did not
    // arrive, and the report is marked silent.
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
    // With four lamps, entries 0 to 3 pass; entry 4 is refused with "which holds entries 0 to 3",
    // and a converter without lamps gets "it reports no lamps".
    const int lamps = dali_entries(getDevUID(r.uid));
    if (r.entry < lamps) {
        return true;
    }
    command_fail(rep, SERVICE_USAGE,
         "entry " + command_number(r.entry) + " is past the list of " + service_hex(r.uid) +
             (lamps == 0 ? ": it reports no lamps" : ", which holds entries 0 to " + command_number(lamps - 1)));
    return false;
}

// The converter's lamps as the registry holds them.
std::vector<LineLamp> lampsNow(uint32_t uid)
{
    const dev_record& record = *getDevUID(uid);
    // Builds the registry record as a converter's lamp list, with parameters only when
    // command_readsParams allows it; the write steps edit a copy of this list to judge conflicts
    // before anything is sent.
    return *linefile_ofRecord(record, DeviceKind::Converter, true, command_readsParams(record)).lamps;
}

std::string entryName(uint32_t uid, int entry)
{
    return "entry " + command_number(entry) + " (long " + linefile_longText(getDevUID(uid)->dali[entry].longAddr) + ")";
}

void searchAll(const ServiceRequest& r, ServiceReport& rep)
{
    const bool randomize = r.dali == DaliAction::Randomize;
    // Broadcast with no answer awaited or read back, so the report names no device. Randomize
    // differs from search only in the second argument.
    app_dali_search(UID_ALL, randomize ? 0xFF : 0);
    rep.done = std::string(randomize ? "randomize" : "search") + " sent to every converter";
}

void setShort(const ServiceRequest& r, ServiceReport& rep)
{
    // r.entry has passed entryInList. Only this entry is concerned, so pairs of other lamps that
    // already share an address do not refuse it.
    std::vector<LineLamp> lamps = lampsNow(r.uid);
    lamps[r.entry].shortAddr = r.shortAddr;
    if (command_refused(rep, conflict_shorts(r.uid, lamps, {static_cast<size_t>(r.entry)}), r.force)) {
        return;
    }
    // Any result but 1 counts as no answer, and nothing is read back.
    if (app_dali_setShort(r.uid, static_cast<uint8_t>(r.shortAddr), static_cast<uint8_t>(r.entry)) != 1) {
        command_silent(rep, r.uid);
        return;
    }
    if (!readLamps(r.uid, rep)) {
        return;
    }
    // readLamps has just refreshed the registry, so this is the address the converter now reports.
    const int read = getDevUID(r.uid)->dali[r.entry].shortAddr;
    if (read != r.shortAddr) {
        command_fail(rep, SERVICE_MISMATCH,
             "entry " + command_number(r.entry) + " reads back short address " + command_number(read) + " (written " +
                 command_number(r.shortAddr) + ")");
    }
    // The line is set even after a mismatch; the error then carries the difference.
    rep.done = "entry " + command_number(r.entry) + " set to short address " + command_number(r.shortAddr);
}

// Entries first..last of the list, past short address 63: named, not addressed.
void warnPastShort63(const ServiceRequest& r, int first, ServiceReport& rep)
{
    // first is the count of entries addressed, so these are the entries after them; a list that
    // all fit gives first > last and no warning.
    const int last = getDevUID(r.uid)->daliCount - 1;
    if (first > last) {
        return;
    }
    rep.warnings.push_back(service_hex(r.uid) + ": " +
                           (first == last ? "entry " + command_number(first) + " is"
                                          : "entries " + command_number(first) + " to " + command_number(last) + " are") +
                           " past short address 63: not addressed");
}

// Every lamp in list order takes short addresses from the first on: only
// those whose address changes are written, then the list is read back.
void setAllShorts(const ServiceRequest& r, ServiceReport& rep)
{
    const std::vector<LineLamp> before = lampsNow(r.uid);
    std::vector<LineLamp> lamps = before;
    std::set<size_t> addressed;
    // A start of 60 with six lamps gives entries 0 to 3 the addresses 60 to 63, and entries 4 and
    // 5 keep theirs and are warned about. Entries are always taken from 0 on, with no gaps.
    for (size_t i = 0; i < lamps.size() && r.shortAddr + static_cast<int>(i) <= SERVICE_SHORT_MAX; ++i) {
        lamps[i].shortAddr = r.shortAddr + static_cast<int>(i);
        addressed.insert(i);
    }
    if (command_refused(rep, conflict_shorts(r.uid, lamps, addressed), r.force)) {
        return;
    }
    // The warning comes after the refusal check, so a refused command does not also warn.
    warnPastShort63(r, static_cast<int>(addressed.size()), rep);
    // Nothing is addressed when, for one, the list holds no lamps.
    if (addressed.empty()) {
        rep.done = "no lamp addressed";
        return;
    }
    monitor_progress("writing the short addresses", ProgressKind::Elapsed);
    for (size_t i : addressed) {
        // Lamps already on their new address are not written. The first one that does not answer
        // ends the loop, and the writes sent before it stay on the converter.
        if (lamps[i].shortAddr != before[i].shortAddr &&
            app_dali_setShort(r.uid, static_cast<uint8_t>(lamps[i].shortAddr), static_cast<uint8_t>(i)) != 1) {
            command_silent(rep, r.uid);
            return;
        }
    }
    if (!readLamps(r.uid, rep)) {
        return;
    }
    std::string differing;
    // Every addressed lamp is compared, including those left unwritten because they already
    // matched.
    for (size_t i : addressed) {
        const int read = getDevUID(r.uid)->dali[i].shortAddr;
        if (read != lamps[i].shortAddr) {
            differing += "; entry " + command_number(static_cast<int>(i)) + " reads back " + command_number(read) +
                         " (written " + command_number(lamps[i].shortAddr) + ")";
        }
    }
    if (!differing.empty()) {
        command_fail(rep, SERVICE_MISMATCH, service_hex(r.uid) + " reads back other short addresses" + differing);
    }
    // Four lamps addressed from 60 give "entries 0 to 3 set to short addresses 60 to 63".
    const int last = static_cast<int>(addressed.size()) - 1;
    rep.done = "entries 0 to " + command_number(last) + " set to short addresses " + command_number(r.shortAddr) +
               " to " + command_number(r.shortAddr + last);
}

dali_param paramOf(const ParamChange& c, const dali_param& now)
{
    dali_param p = now;
    p.levelMax = static_cast<uint8_t>(c.max.value_or(now.levelMax));
    p.levelMin = static_cast<uint8_t>(c.min.value_or(now.levelMin));
    p.levelPowerOn = static_cast<uint8_t>(c.on.value_or(now.levelPowerOn));
    p.levelFail = static_cast<uint8_t>(c.fail.value_or(now.levelFail));
    // The fade byte holds the fade time in its high four bits and the fade rate in the low four:
    // fade=3/7 gives 0x37, and a rate of 7 alone over a current 0x2A gives 0x27.
    p.fade = static_cast<uint8_t>(c.fadeTime.value_or(now.fade >> 4) << 4 | c.fadeRate.value_or(now.fade & 0x0F));
    return p;
}

std::string paramText(const dali_param& p)
{
    return "max=" + command_number(p.levelMax) + " min=" + command_number(p.levelMin) + " on=" + command_number(p.levelPowerOn) +
           " fail=" + command_number(p.levelFail) + " fade=" + command_number(p.fade >> 4) + "/" + command_number(p.fade & 0x0F);
}

// The levels of the lamps as they would be, each lamp keeping its physical
// minimum; entries none: every lamp.
bool levelsRefused(const ServiceRequest& r, const dali_param& p, const std::set<size_t>& entries, ServiceReport& rep)
{
    // Each written lamp keeps its own physical minimum, 0 when unknown, which skips the physical
    // check. Lamps outside entries keep their parameters but are not reported, since the same
    // entries set is passed as concerned.
    std::vector<LineLamp> lamps = lampsNow(r.uid);
    for (size_t i = 0; i < lamps.size(); ++i) {
        if (entries.empty() || entries.count(i) != 0) {
            dali_param written = p;
            written.physMin = lamps[i].param ? lamps[i].param->physMin : 0;
            lamps[i].param = written;
        }
    }
    return command_refused(rep, conflict_lampLevels(r.uid, lamps, entries), r.force);
}

void writeEntryParam(const ServiceRequest& r, ServiceReport& rep, bool verify)
{
    // Built on the entry's current parameters, so the fields the request does not give keep their
    // values.
    const dali_param p = paramOf(r.param, getDevUID(r.uid)->dali[r.entry].param);
    if (levelsRefused(r, p, {static_cast<size_t>(r.entry)}, rep)) {
        return;
    }
    if (app_dali_setParam(r.uid, static_cast<uint8_t>(r.entry), &p) != 1) {
        command_silent(rep, r.uid);
        return;
    }
    rep.done = "parameters written to entry " + command_number(r.entry);
    // Read back only when the firmware reports parameters. If readLamps fails, it has already
    // marked the report silent, and no comparison is made.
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
    // The write is sent before the record is looked up; a failed write or a missing record both
    // count as silent.
    if (app_dali_setParam(uid, DALI_ENTRY_ALL, &p) != 1 || !record) {
        o.status = SERVICE_SILENT;
        return o;
    }
    if (!command_readsParams(*record)) {
        return o;
    }
    // The result is the count of lamps that read back differently. dali_rec is checked afterwards
    // to see whether the read itself was answered, and silence outranks a mismatch.
    o.differing = read_check_dali_param(record, &p);
    o.readBack = true;
    if (dali_rec != uid) {
        o.status = SERVICE_SILENT;
    } else if (o.differing > 0) {
        o.status = SERVICE_MISMATCH;
    }
    return o;
}

bool sameWritten(const dali_param& read, const dali_param& written)
{
    return read.levelMax == written.levelMax && read.levelMin == written.levelMin &&
           read.levelPowerOn == written.levelPowerOn && read.levelFail == written.levelFail &&
           read.fade == written.fade;
}

// The lamps whose parameters read back otherwise, named by entry and long
// address.
void nameDifferingLamps(const ServiceRequest& r, const dali_param& p, ServiceReport& rep)
{
    const dev_record& record = *getDevUID(r.uid);
    std::string names;
    int count = 0;
    for (int i = 0; i < dali_entries(&record); ++i) {
        if (!sameWritten(record.dali[i].param, p)) {
            names += std::string(count++ == 0 ? "" : ", ") + entryName(r.uid, i);
        }
    }
    if (count > 0) {
        command_fail(rep, SERVICE_MISMATCH,
                     command_number(count) + (count == 1 ? " lamp of " : " lamps of ") + service_hex(r.uid) +
                         (count == 1 ? " reads" : " read") + " back other parameters: " + names);
    }
}

void writeAllParams(const ServiceRequest& r, ServiceReport& rep)
{
    // The same parameters go to every lamp, so they are built from the request over a
    // value-initialized dali_param rather than any one lamp's values.
    const dali_param p = paramOf(r.param, dali_param{});
    if (levelsRefused(r, p, {}, rep)) {
        return;
    }
    rep.done = "parameters written to every lamp of " + service_hex(r.uid);
    monitor_progress("writing and reading back", ProgressKind::Elapsed);
    const ConverterOutcome o = writeConverter(r.uid, p);
    if (o.status == SERVICE_SILENT) {
        command_silent(rep, r.uid);
    } else if (o.status == SERVICE_MISMATCH) {
        // The lamps are named from the registry as writeConverter's read left it; sameWritten
        // compares only the five written fields and ignores the physical minimum.
        nameDifferingLamps(r, p, rep);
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
    return count == 0 ? "" : command_number(count) + (count == 1 ? " converter " : " converters ") + what + ":" + uids;
}

// Every converter a discovery finds gets the parameters and has an outcome of
// its own; a silent one (status 2) weighs more than one that reads back
// otherwise (3), and the error names them all.
void writeNetworkParams(const ServiceRequest& r, ServiceReport& rep)
{
    // The lamps are not read before the write: only the rules that need no
    // lamp's physical minimum apply.
    std::vector<std::string> levels;
    // Built here only for the check; the same parameters are built again for the write.
    for (const std::string& reason : conflict_levels(paramOf(r.param, dali_param{}))) {
        levels.push_back("the parameters for every lamp: " + reason);
    }
    if (command_refused(rep, levels, r.force)) {
        return;
    }
    ServiceReport line;
    // The discovery fills a report of its own, so its devices decide which converters are written,
    // while its own status and error do not reach rep.
    service_discover(line);
    std::vector<uint32_t> converters;
    for (const DeviceReport& d : line.devices) {
        if (d.kind == DeviceKind::Converter) {
            converters.push_back(d.record.uid);
        }
    }
    // The named converter must be among those found; otherwise nothing is written to any
    // converter.
    if (std::find(converters.begin(), converters.end(), r.uid) == converters.end()) {
        command_fail(rep, SERVICE_SILENT, service_hex(r.uid) + " is not among the converters a discovery found");
        return;
    }
    const dali_param p = paramOf(r.param, dali_param{});
    monitor_progress("writing to every converter and reading back", ProgressKind::Elapsed);
    for (uint32_t uid : converters) {
        // found lists the written converters in discovery order, one for each outcome in
        // converters.
        rep.converters.push_back(writeConverter(uid, p));
        rep.found.push_back(uid);
    }
    const int count = static_cast<int>(converters.size());
    rep.done = "parameters written to every lamp of " + command_number(count) + (count == 1 ? " converter" : " converters");
    const std::string silent = convertersWith(rep.converters, SERVICE_SILENT, "did not answer");
    const std::string otherwise = convertersWith(rep.converters, SERVICE_MISMATCH, "read back other parameters");
    // "1 converter did not answer: 0C0A0001" and "2 converters read back other parameters: ..."
    // are joined with "; ", and the status is 2 because one was silent.
    const std::string both = silent + (silent.empty() || otherwise.empty() ? "" : "; ") + otherwise;
    if (!both.empty()) {
        command_fail(rep, silent.empty() ? SERVICE_MISMATCH : SERVICE_SILENT, both);
    }
}

void writeParams(const ServiceRequest& r, ServiceReport& rep)
{
    const bool verify = command_readsParams(*getDevUID(r.uid));
    // Without a read-back the current values are not known, so every parameter must be given.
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
    // A network write reports each converter's outcome instead, so its done line gets no such
    // note.
    if (!verify && r.target != ParamTarget::Network) {
        rep.done += " (not read back: the converter's firmware reports no lamp parameters)";
    }
}

// Everything but the list itself needs the list first: the entry index is
// checked against it before anything is changed.
void daliOnConverter(const ServiceRequest& r, ServiceReport& rep)
{
    if (r.dali == DaliAction::Search || r.dali == DaliAction::Randomize) {
        // The search runs first, so that the list read next holds the lamps it found.
        if (app_dali_search(r.uid, r.dali == DaliAction::Randomize ? 0xFF : 0) != 1) {
            command_silent(rep, r.uid);
            return;
        }
    }
    if (!readLamps(r.uid, rep)) {
        return;
    }
    // Only Short and an entry-targeted Param need the entry checked, and entryInList refuses one
    // past the list. List does nothing past the read.
    if (r.dali == DaliAction::Short && entryInList(r, rep)) {
        setShort(r, rep);
    } else if (r.dali == DaliAction::ShortAll) {
        setAllShorts(r, rep);
    } else if (r.dali == DaliAction::Param && (r.target != ParamTarget::Entry || entryInList(r, rep))) {
        writeParams(r, rep);
    }
}

}  // namespace

void service_dali(const ServiceRequest& r, ServiceReport& rep)
{
    // Sent to every converter without a check that anyone answered.
    if (r.uid == UID_ALL) {
        searchAll(r, rep);
        return;
    }
    if (!command_converterAnswered(r.uid, rep, "DALI lamps")) {
        // A converter that does not answer is still reported as a device, marked answered unless
        // the status became SERVICE_SILENT.
        rep.devices.push_back(command_deviceReport(r.uid, rep.status != SERVICE_SILENT));
        return;
    }
    daliOnConverter(r, rep);
    // Put first so that devices[0], whose lamps rep.lamps shows, is this converter. Its record is
    // taken after the command, so it holds the last read.
    rep.devices.insert(rep.devices.begin(), command_deviceReport(r.uid, rep.status != SERVICE_SILENT));
    rep.lamps = true;
    rep.lampParams = command_readsParams(rep.devices.front().record);
}
