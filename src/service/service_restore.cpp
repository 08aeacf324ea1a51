/*
 * Writes a saved line file back onto devices after three checking stages. service_restore reads
 * the file; targetsOf pairs each device with its entry in the file, readTargets reads what each
 * holds now, and plan works out what each will hold and judges the conflicts; a failure in any of
 * these stops with nothing written. Each Target carries want, now and after through the stages.
 * Then restoreOne writes each device's setup, patch and lamps, each read back; a failure there is
 * recorded in rep and the remaining devices are still written. Lamps are matched by long address,
 * or by place for a replaced device.
 */
#include "service/service_restore.h"

#include <algorithm>
#include <set>

#include "dali/app_dali.h"
#include "service/command_report.h"
#include "service/service_conflicts.h"
#include "service/service_monitor.h"
#include "service/service_patch.h"
#include "service/service_save.h"
#include "service/service_setup.h"

namespace {

// One device to restore.
struct Target {
    uint32_t uid = 0;      // the device on the line
    LineDevice want;       // what the file holds for it, under its UID
    LineDevice now;        // what it holds now
    LineDevice after;      // what it will hold
    std::optional<setup_values> setup;  // to write
    uint16_t setupItems = 0;            // the items of setup to write
    std::vector<int> lampAt;            // want's lamp i goes to this entry; -1 not there
    std::set<size_t> lampsWritten;      // the entries written
};

// The devices the request names, with what the file holds for each; false,
// with rep failed, when one is not in the file.
bool targetsOf(const ServiceRequest& r, const LineConfig& saved, std::vector<Target>& targets, ServiceReport& rep)
{
    // A replaced device gets the file's entry of the UID it replaces; otherwise each UID named is
    // paired with itself, or every device of the file is.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // device, its UID in the file
    if (r.replaced) {
        pairs.push_back({r.uid, *r.replaced});
    } else if (!r.uids.empty()) {
        for (uint32_t uid : r.uids) {
            pairs.push_back({uid, uid});
        }
    } else {
        for (const auto& [uid, d] : saved) {
            pairs.push_back({uid, uid});
        }
    }
    for (const auto& [uid, inFile] : pairs) {
        const auto it = saved.find(inFile);
        if (it == saved.end()) {
            // One unknown UID fails the whole request before any device is read.
            command_fail(rep, SERVICE_USAGE, service_hex(inFile) + " is not in " + r.file);
            return false;
        }
        Target t;
        t.uid = uid;
        t.want = it->second;
        // The file's entry is relabelled with the device's UID, so the conflict checks and the
        // line model use the UID on the line.
        t.want.uid = uid;
        targets.push_back(t);
    }
    return true;
}

// Reads each device's setup, and a converter's lamps when the file holds
// lamps for it. false, with rep failed, when one did not answer or is of
// another kind than the file says.
bool readTargets(std::vector<Target>& targets, ServiceReport& rep)
{
    std::string silentOnes;
    std::vector<std::string> otherKind;
    int done = 0;
    // Every device is read even after a failure, so the messages name all silent devices and all
    // kind mismatches at once; silence is reported before kind.
    for (Target& t : targets) {
        const std::string label = "reading " + service_hex(t.uid) + " (" + command_number(++done) + " of " +
                                  command_number(static_cast<int>(targets.size())) + ")";
        monitor_progress(label.c_str(), ProgressKind::Elapsed);
        if (!command_readSetup(t.uid)) {
            silentOnes += " " + service_hex(t.uid);
            continue;
        }
        const DeviceKind kind = kind_of(t.uid);
        if (kind != t.want.kind) {
            otherKind.push_back(service_hex(t.uid) + " is a " + kind_name(kind) + ", but the file holds a " +
                                kind_name(t.want.kind) + " for it");
            continue;
        }
        // Lamps are read only for a converter whose file entry holds lamps; otherwise now.lamps
        // stays empty, which later skips lamp planning and writing.
        const bool lamps = kind == DeviceKind::Converter && t.want.lamps;
        if (lamps && !save_readLamps(t.uid)) {
            silentOnes += " " + service_hex(t.uid);
            continue;
        }
        const dev_record& record = *getDevUID(t.uid);
        // now is built the same way as a saved entry, so it compares item by item with want.
        t.now = linefile_ofRecord(record, kind, lamps, command_readsParams(record));
    }
    if (!silentOnes.empty()) {
        command_fail(rep, SERVICE_SILENT, "did not answer, nothing was written:" + silentOnes);
        return false;
    }
    if (!otherKind.empty()) {
        std::string text = "refused, nothing was written:";
        for (const std::string& o : otherKind) {
            text += "\n  " + o;
        }
        command_fail(rep, SERVICE_USAGE, text);
        return false;
    }
    return true;
}

bool sameWritable(const std::optional<dali_param>& a, const std::optional<dali_param>& b)
{
    // physMin is left out as it is not written; both sets must be known, so two unknown sets never
    // count as equal.
    return a && b && a->levelMax == b->levelMax && a->levelMin == b->levelMin &&
           a->levelPowerOn == b->levelPowerOn && a->levelFail == b->levelFail && a->fade == b->fade;
}

// The setup items a device of the file or the line holds: only those are
// written.
uint16_t itemsHeld(const LineDevice& d)
{
    // The patch is not among them: it is written on its own.
    return (d.addr ? DEV_ITEM_ADDR : 0) | (d.loss ? DEV_ITEM_LOSS : 0) | (d.display ? DEV_ITEM_DISPLAY : 0) |
           (d.limit ? DEV_ITEM_LIMIT : 0) | (d.patchEnable ? DEV_ITEM_PATCH_EN : 0);
}

void planSetup(Target& t)
{
    const LineDevice& w = t.want;
    LineDevice& a = t.after;
    // Each item comes from the file when it holds it, else stays as now holds it, since after
    // starts as a copy of now.
    a.addr = w.addr ? w.addr : a.addr;
    a.loss = w.loss ? w.loss : a.loss;
    a.display = w.display ? w.display : a.display;
    a.limit = w.limit ? w.limit : a.limit;
    a.patchEnable = w.patchEnable ? w.patchEnable : a.patchEnable;
    a.patch = w.patch ? w.patch : a.patch;
    // The setup is written only when an item changes, and then with every item after holds; an
    // item neither side holds is sent as 0 but left out of setupItems.
    if (a.addr != t.now.addr || a.loss != t.now.loss || a.display != t.now.display || a.limit != t.now.limit ||
        a.patchEnable != t.now.patchEnable) {
        const std::array<int, 2> display = a.display.value_or(std::array<int, 2>{});
        const std::array<int, 2> limit = a.limit.value_or(std::array<int, 2>{});
        t.setup = setup_values{a.addr.value_or(0), a.loss.value_or(0), display[0], display[1],
                               limit[0],           limit[1],           a.patchEnable.value_or(0)};
        t.setupItems = itemsHeld(a);
    }
}

void planLamps(Target& t, bool byPlace)
{
    if (!t.want.lamps || !t.now.lamps) {
        return;
    }
    const std::vector<LineLamp>& want = *t.want.lamps;
    std::vector<LineLamp>& lamps = *t.after.lamps;
    t.lampAt = restore_matchLamps(want, *t.now.lamps, byPlace);
    for (size_t i = 0; i < want.size(); ++i) {
        if (t.lampAt[i] < 0) {
            continue;
        }
        LineLamp& lamp = lamps[t.lampAt[i]];
        lamp.shortAddr = want[i].shortAddr;
        if (want[i].param) {
            dali_param p = *want[i].param;
            // physMin is not written, so the converter's own value is kept, 0 when unknown.
            p.physMin = lamp.param ? lamp.param->physMin : 0;
            lamp.param = p;
        }
        // Only matched entries are recorded; the conflict checks, the writes and the read-back
        // look at these alone.
        t.lampsWritten.insert(static_cast<size_t>(t.lampAt[i]));
    }
}

// What each device will hold; false, with rep failed, when a conflict
// refuses the whole restore. The footprints are those of every device of
// the file, the restored ones as they will be (a replaced one gone).
bool plan(std::vector<Target>& targets, const ServiceRequest& r, const LineConfig& saved, ServiceReport& rep)
{
    std::vector<std::string> refused;
    LineConfig line = saved;
    if (r.replaced) {
        // The replaced device's old entry is dropped so its footprint is not counted beside the
        // new device's.
        line.erase(*r.replaced);
    }
    std::set<uint32_t> concerned;
    for (Target& t : targets) {
        t.after = t.now;
        planSetup(t);
        // Placing lamps by position is allowed only when a device replaces another.
        planLamps(t, r.replaced.has_value());
        if (t.after.lamps) {
            // Short-address and lamp-level conflicts can refuse the restore; an address move and
            // overlaps only warn.
            for (const auto& found : {conflict_shorts(t.uid, *t.after.lamps, t.lampsWritten),
                                      conflict_lampLevels(t.uid, *t.after.lamps, t.lampsWritten)}) {
                refused.insert(refused.end(), found.begin(), found.end());
            }
        }
        const std::string moved = conflict_addressMove(t.now, t.after);
        if (!moved.empty()) {
            rep.warnings.push_back(moved);
        }
        // line ends with each restored device as planned and the rest as saved, which is what
        // conflict_overlaps compares.
        line[t.uid] = t.after;
        concerned.insert(t.uid);
    }
    std::vector<LineDevice> devices;
    for (const auto& [uid, d] : line) {
        devices.push_back(d);
    }
    for (const std::string& w : conflict_overlaps(devices, concerned)) {
        rep.warnings.push_back(w);
    }
    // command_refused gets the refusals and the force flag; the plan stands only when it returns
    // false.
    return !command_refused(rep, refused, r.force);
}

std::string lampText(uint32_t uid, size_t entry, const LineLamp& lamp)
{
    std::string text = service_hex(uid) + " entry " + command_number(static_cast<int>(entry)) + " (long " +
                       linefile_longText(lamp.longAddr) + ") short " + command_number(lamp.shortAddr);
    if (lamp.param) {
        const dali_param& p = *lamp.param;
        text += " max=" + command_number(p.levelMax) + " min=" + command_number(p.levelMin) +
                " on=" + command_number(p.levelPowerOn) + " fail=" + command_number(p.levelFail) +
                " fade=" + command_number(p.fade >> 4) + "/" + command_number(p.fade & 0x0F);
    }
    return text;
}

// Writes each lamp's short address and parameters where they differ; false
// when the converter did not answer.
bool writeLamps(const Target& t, int& written)
{
    const std::vector<LineLamp>& before = *t.now.lamps;
    const std::vector<LineLamp>& after = *t.after.lamps;
    for (size_t j : t.lampsWritten) {
        // Only what differs is sent, and parameters only when the file gave them.
        const bool shortDiffers = after[j].shortAddr != before[j].shortAddr;
        const bool paramDiffers = after[j].param && !sameWritable(after[j].param, before[j].param);
        if (shortDiffers &&
            app_dali_setShort(t.uid, static_cast<uint8_t>(after[j].shortAddr), static_cast<uint8_t>(j)) != 1) {
            return false;
        }
        if (paramDiffers && app_dali_setParam(t.uid, static_cast<uint8_t>(j), &*after[j].param) != 1) {
            return false;
        }
        // A lamp counts once even when both its short address and its parameters were sent.
        written += shortDiffers || paramDiffers ? 1 : 0;
    }
    return true;
}

// Reads the lamps back and names those that differ from what was written.
void readLampsBack(const Target& t, ServiceReport& rep)
{
    if (!save_readLamps(t.uid)) {
        command_silent(rep, t.uid);
        return;
    }
    const dev_record& record = *getDevUID(t.uid);
    const bool params = command_readsParams(record);
    std::string differing;
    for (size_t j : t.lampsWritten) {
        const LineLamp& want = (*t.after.lamps)[j];
        // An entry past the list read back counts as differing, shown as an empty entry.
        const bool listed = static_cast<int>(j) < dali_entries(&record);
        const LineLamp read = linefile_lamp(listed ? record.dali[j] : dali_entry{}, params);
        // The parameters are not checked when none were written or the firmware reports none.
        const bool paramOk = !want.param || !params || sameWritable(want.param, read.param);
        if (!listed || read.shortAddr != want.shortAddr || !paramOk) {
            differing += "\n  " + lampText(t.uid, j, read) + " (written: " + lampText(t.uid, j, want) + ")";
        }
    }
    if (!differing.empty()) {
        command_fail(rep, SERVICE_MISMATCH, service_hex(t.uid) + " reads back other lamps:" + differing);
    }
}

void restoreLamps(const Target& t, ServiceReport& rep)
{
    int written = 0;
    if (!writeLamps(t, written)) {
        command_silent(rep, t.uid);
        return;
    }
    // Nothing sent means no read-back and no step, so restoreOne may report the device as saved.
    if (written == 0) {
        return;
    }
    readLampsBack(t, rep);
    const bool params = command_readsParams(*getDevUID(t.uid));
    rep.steps.push_back(service_hex(t.uid) + ": " + command_number(written) + (written == 1 ? " lamp" : " lamps") +
                        " written and read back" +
                        (params ? "" : " (the parameters not: the converter's firmware reports none)"));
}

// The lamps of the file that are not on the converter: named, and counted.
int lampsNotThere(const Target& t, const std::string& file, ServiceReport& rep)
{
    int missing = 0;
    // lampAt is empty when lamps were not planned, which gives 0.
    for (size_t i = 0; i < t.lampAt.size(); ++i) {
        if (t.lampAt[i] < 0) {
            rep.steps.push_back(service_hex(t.uid) + ": lamp " + linefile_longText((*t.want.lamps)[i].longAddr) +
                                " of " + file + " is not on the converter: nothing written to it");
            ++missing;
        }
    }
    return missing;
}

void restoreOne(const Target& t, ServiceReport& rep)
{
    const size_t stepsBefore = rep.steps.size();
    std::string error;
    // t.setup is set only when planSetup found a change.
    if (t.setup) {
        const int status = service_writeSetup(t.uid, *t.setup, t.setupItems, error);
        if (status != SERVICE_OK) {
            command_fail(rep, status, error);
        }
        rep.steps.push_back(service_hex(t.uid) + ": setup written and read back");
    }
    // The patch is written only when the file gives one that differs from the converter's.
    if (t.after.patch && t.after.patch != t.now.patch) {
        int16_t patch[DEV_PATCH_SIZE];
        std::copy(t.after.patch->begin(), t.after.patch->end(), patch);
        const int status = patch_write(t.uid, patch, error);
        if (status != SERVICE_OK) {
            command_fail(rep, status, error);
        }
        rep.steps.push_back(service_hex(t.uid) + ": patch written and read back");
    }
    if (t.after.lamps) {
        restoreLamps(t, rep);
    }
    // No step from this device means nothing differed from the file.
    if (rep.steps.size() == stepsBefore) {
        rep.steps.push_back(service_hex(t.uid) + ": as saved, nothing written");
    }
}

}  // namespace

// Each wanted lamp takes the first unused entry with its long address, so every entry is used at
// most once. With byPlace, one unmatched lamp replaces the whole mapping by position: want A, B
// and have B, C give -1 and 0 by address, then 0 and 1 by place; a lamp past the list gets -1.
std::vector<int> restore_matchLamps(const std::vector<LineLamp>& want, const std::vector<LineLamp>& have, bool byPlace)
{
    std::vector<int> at(want.size(), -1);
    std::vector<bool> used(have.size(), false);
    bool every = true;
    for (size_t i = 0; i < want.size(); ++i) {
        for (size_t j = 0; j < have.size() && at[i] < 0; ++j) {
            if (!used[j] && have[j].longAddr == want[i].longAddr) {
                at[i] = static_cast<int>(j);
                used[j] = true;
            }
        }
        every = every && at[i] >= 0;
    }
    if (!every && byPlace) {
        for (size_t i = 0; i < want.size(); ++i) {
            at[i] = i < have.size() ? static_cast<int>(i) : -1;
        }
    }
    return at;
}

void service_restore(const ServiceRequest& r, ServiceReport& rep)
{
    LineConfig saved;
    if (!command_readLineFile(rep, r.file, saved)) {
        return;
    }
    std::vector<Target> targets;
    // The stages run in order and stop at the first failure, before anything is written.
    if (!targetsOf(r, saved, targets, rep) || !readTargets(targets, rep) || !plan(targets, r, saved, rep)) {
        return;
    }
    int missing = 0;
    int done = 0;
    for (const Target& t : targets) {
        const std::string label = "writing " + service_hex(t.uid) + " (" + command_number(++done) + " of " +
                                  command_number(static_cast<int>(targets.size())) + ")";
        monitor_progress(label.c_str(), ProgressKind::Elapsed);
        restoreOne(t, rep);
        // The file's lamps that were not found are named as steps after the device's own.
        missing += lampsNotThere(t, r.file, rep);
        rep.devices.push_back(command_deviceReport(t.uid, true));
    }
    // Missing lamps fail the report only after every device has been written.
    if (missing > 0) {
        command_fail(rep, SERVICE_MISMATCH,
                     command_number(missing) + (missing == 1 ? " lamp of " : " lamps of ") + r.file +
                         (missing == 1 ? " is" : " are") + " not on the line: nothing was guessed (named above)");
    }
    // A replacement reports which UID took over from which; otherwise the count of devices.
    rep.done = r.replaced ? service_hex(r.uid) + " has what " + service_hex(*r.replaced) + " had in " + r.file
                          : command_number(static_cast<int>(targets.size())) +
                                (targets.size() == 1 ? " device" : " devices") + " restored from " + r.file;
}
