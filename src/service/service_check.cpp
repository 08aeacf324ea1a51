/*
 * Compares a saved line configuration with one read from the devices now, and collects the
 * conflicts of the current line. service_check reads the saved file first and then the live line;
 * if either read fails, the report is failed and nothing more is done. Differences records each
 * pair of texts that differ under one fixed UID, so every comparison comes down to rendering both
 * sides as strings. A nonzero difference count sets SERVICE_MISMATCH; otherwise the report states
 * how many devices agree.
 */
#include "service/service_check.h"

#include <set>

#include "service/command_report.h"
#include "service/service_conflicts.h"
#include "service/service_save.h"

namespace {

const char* const NOT_SAVED = "not saved";

// Appends LineDifference entries for one UID to a vector the caller owns; it holds a reference to
// that vector, so it must not outlive it.
class Differences {
public:
    Differences(uint32_t uid, std::vector<LineDifference>& out) : uid_(uid), out_(out) {}
    void add(const std::string& what, const std::string& saved, const std::string& now)
    {
        if (saved != now) {
            out_.push_back({uid_, what, saved, now});
        }
    }
    template <class T, class Text>
    void item(const std::string& what, const std::optional<T>& saved, const std::optional<T>& now, Text text)
    {
        // An item missing on either side is not compared at all, so a setup item that one side
        // lacks yields no difference.
        if (saved && now) {
            add(what, text(*saved), text(*now));
        }
    }

private:
    uint32_t uid_;
    std::vector<LineDifference>& out_;
};

std::string number(int n)
{
    return std::to_string(n);
}

std::string pairText(const std::array<int, 2>& p)
{
    return number(p[0]) + "," + number(p[1]);
}

std::string dmxText(int dmx)
{
    // DMX address 0 marks a cleared patch element and prints as '-'.
    return dmx == 0 ? "-" : number(dmx);
}

std::string shortText(int s)
{
    return s == LAMP_NO_SHORT ? "none" : number(s);
}

std::string fadeText(int fade)
{
    // The fade byte holds two 4-bit codes, high nibble first: 0x3A prints as 3/10.
    return number(fade >> 4) + "/" + number(fade & 0x0F);
}

void lampDifferences(Differences& diff, const LineLamp& saved, const LineLamp& now)
{
    const std::string name = "lamp " + linefile_longText(saved.longAddr);
    diff.add(name + " short", shortText(saved.shortAddr), shortText(now.shortAddr));
    // Parameters are compared only when both lamps carry them; the short address above is compared
    // in every case.
    if (!saved.param || !now.param) {
        return;
    }
    const dali_param& s = *saved.param;
    const dali_param& n = *now.param;
    diff.add(name + " max", number(s.levelMax), number(n.levelMax));
    diff.add(name + " min", number(s.levelMin), number(n.levelMin));
    diff.add(name + " on", number(s.levelPowerOn), number(n.levelPowerOn));
    diff.add(name + " fail", number(s.levelFail), number(n.levelFail));
    diff.add(name + " fade", fadeText(s.fade), fadeText(n.fade));
}

// Lamps matched by long address, the first unmatched one of the same address.
void lampsDifferences(Differences& diff, const std::vector<LineLamp>& saved, const std::vector<LineLamp>& now)
{
    std::vector<bool> matched(now.size(), false);
    for (size_t i = 0; i < saved.size(); ++i) {
        size_t j = 0;
        // Each current lamp can be matched only once, so duplicate long addresses pair up in
        // order: saved lamps A, A against a current lamp A give one match and one 'not on the
        // converter'.
        while (j < now.size() && (matched[j] || now[j].longAddr != saved[i].longAddr)) {
            ++j;
        }
        if (j == now.size()) {
            diff.add("lamp " + linefile_longText(saved[i].longAddr), "entry " + number(static_cast<int>(i)),
                     "not on the converter");
            continue;
        }
        matched[j] = true;
        lampDifferences(diff, saved[i], now[j]);
    }
    // Current lamps left unmatched exist only on the converter and are reported with their index
    // in the current list.
    for (size_t j = 0; j < now.size(); ++j) {
        if (!matched[j]) {
            diff.add("lamp " + linefile_longText(now[j].longAddr), NOT_SAVED, "entry " + number(static_cast<int>(j)));
        }
    }
}

void deviceDifferences(Differences& diff, const LineDevice& s, const LineDevice& n)
{
    // A change of kind is reported on its own; the setup items of two different kinds are not
    // compared.
    if (s.kind != n.kind) {
        diff.add("kind", kind_name(s.kind), kind_name(n.kind));
        return;
    }
    diff.item("addr", s.addr, n.addr, number);
    diff.item("loss", s.loss, n.loss, number);
    diff.item("display", s.display, n.display, pairText);
    diff.item("limit", s.limit, n.limit, pairText);
    diff.item("patch-enable", s.patchEnable, n.patchEnable, number);
    if (s.patch && n.patch) {
        // Every element is compared, so one changed DMX address yields exactly one difference.
        for (int i = 0; i < DEV_PATCH_SIZE; ++i) {
            diff.add("patch short " + number(i), dmxText((*s.patch)[i]), dmxText((*n.patch)[i]));
        }
    }
    if (s.lamps && n.lamps) {
        lampsDifferences(diff, *s.lamps, *n.lamps);
    }
}

std::string differencesText(int count)
{
    return number(count) + (count == 1 ? " difference" : " differences");
}

}  // namespace

std::vector<LineDifference> check_differences(const LineConfig& saved, const LineConfig& now,
                                              const std::vector<uint32_t>& uids)
{
    // Named UIDs limit the comparison; with none named, the union of both lines' UIDs is used. The
    // set also sorts the output by UID and drops duplicates.
    std::set<uint32_t> all(uids.begin(), uids.end());
    if (uids.empty()) {
        for (const auto& [uid, d] : saved) {
            all.insert(uid);
        }
        for (const auto& [uid, d] : now) {
            all.insert(uid);
        }
    }
    std::vector<LineDifference> out;
    for (uint32_t uid : all) {
        Differences diff(uid, out);
        const auto s = saved.find(uid);
        const auto n = now.find(uid);
        if (s == saved.end() || n == now.end()) {
            diff.add("device", s == saved.end() ? NOT_SAVED : kind_name(s->second.kind),
                     n == now.end() ? "not on the line" : kind_name(n->second.kind));
        } else {
            deviceDifferences(diff, s->second, n->second);
        }
    }
    return out;
}

std::vector<std::string> check_conflicts(const LineConfig& line)
{
    std::vector<LineDevice> devices;
    std::vector<std::string> out;
    for (const auto& [uid, d] : line) {
        devices.push_back(d);
        if (d.lamps) {
            // Short-address and level conflicts are collected for each device that has lamps;
            // overlaps need every device at once, so they are computed once after the loop.
            for (const auto& found : {conflict_shorts(uid, *d.lamps, {}), conflict_lampLevels(uid, *d.lamps, {})}) {
                out.insert(out.end(), found.begin(), found.end());
            }
        }
    }
    for (const std::string& w : conflict_overlaps(devices, {})) {
        out.push_back(w);
    }
    return out;
}

void service_check(const ServiceRequest& r, ServiceReport& rep)
{
    LineConfig saved;
    if (!command_readLineFile(rep, r.file, saved)) {
        return;
    }
    LineConfig now;
    if (!save_readLine(r.uids, now, rep)) {
        return;
    }
    // The assignment replaces any warnings already on the report. It runs before the mismatch
    // check, so the warnings also appear on a failed check.
    rep.warnings = check_conflicts(now);
    rep.differences = check_differences(saved, now, r.uids);
    const int count = static_cast<int>(rep.differences.size());
    if (count > 0) {
        command_fail(rep, SERVICE_MISMATCH, "the line differs from " + r.file + ": " + differencesText(count));
        return;
    }
    const int devices = static_cast<int>(now.size());
    rep.done = "the line agrees with " + r.file + " (" + number(devices) + (devices == 1 ? " device)" : " devices)");
}
