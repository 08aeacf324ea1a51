/*
 * Finds the conflicts of a configuration as text: footprints come from a device's start address,
 * or from its patch while that is enabled, and are compared pair by pair; lamp lists are compared
 * pair by pair for shared short addresses and checked lamp by lamp with conflict_levels;
 * conflict_addressMove compares one converter before and after a change. Each function only builds
 * strings, and the caller decides whether they warn or refuse. A non-empty concerned set keeps
 * only the pairs or lamps that touch it, so a change to one device or entry is not refused over
 * conflicts that already existed elsewhere.
 */
#include "service/service_conflicts.h"

#include <algorithm>

#include "service/service_commands.h"

namespace {

constexpr int LEVEL_OFF = 0;
constexpr int LEVEL_MASK = SERVICE_BYTE_MAX;  // the DALI mask: no change

std::string rangeText(int first, int last)
{
    // rangeText(20, 23) gives "DMX 20..23"; rangeText(22, 22) gives "DMX 22".
    return "DMX " + std::to_string(first) + (first == last ? "" : ".." + std::to_string(last));
}

std::string footprintText(const Footprint& f)
{
    return service_hex(f.uid) + " (" + rangeText(f.first, f.last) + ")";
}

// The lowest and highest DMX address of the patch; none when it patches none.
std::optional<Footprint> patchRange(const LineDevice& d)
{
    std::optional<Footprint> range;
    // d.patch must hold a value: both callers reach here only after patchEnabled, which checks it.
    // Entries outside 1..512, such as 0 for a cleared element, are skipped; a patch of {0, 22, 20,
    // 23} gives 20..23.
    for (int dmx : *d.patch) {
        if (dmx < SERVICE_DMX_MIN || dmx > SERVICE_DMX_MAX) {
            continue;
        }
        if (!range) {
            // The first entry in range seeds both ends, so the min and max that follow leave it
            // unchanged.
            range = Footprint{d.uid, dmx, dmx};
        }
        range->first = std::min(range->first, dmx);
        range->last = std::max(range->last, dmx);
    }
    return range;
}

bool patchEnabled(const LineDevice& d)
{
    // A patchEnable that is not given counts as off, and a converter's patch counts only when the
    // patch itself is known.
    return d.kind == DeviceKind::Converter && d.patchEnable.value_or(0) != 0 && d.patch;
}

// A power-on or failure level: 0 and 255 always, else within min..max.
void checkLevelInRange(const char* name, int level, const dali_param& p, std::vector<std::string>& out)
{
    // With minimum 10 and maximum 200, the levels 0, 255 and 10..200 pass, while 5 gives "power-on
    // level 5 outside minimum..maximum 10..200 (0 off and 255 mask allowed)".
    if (level == LEVEL_OFF || level == LEVEL_MASK || (level >= p.levelMin && level <= p.levelMax)) {
        return;
    }
    out.push_back(std::string(name) + " " + std::to_string(level) + " outside minimum..maximum " +
                  std::to_string(p.levelMin) + ".." + std::to_string(p.levelMax) + " (0 off and 255 mask allowed)");
}

std::string lampName(uint32_t uid, size_t entry, const LineLamp& lamp)
{
    return service_hex(uid) + " entry " + std::to_string(entry) + " (long " + linefile_longText(lamp.longAddr) + ")";
}

}  // namespace

std::optional<Footprint> conflict_footprint(const LineDevice& d)
{
    // An enabled patch takes the start address's place even when it patches nothing; that device
    // then has no footprint at all.
    if (patchEnabled(d)) {
        return patchRange(d);
    }
    // A missing address, or one below 1 (0), leaves the device out of the overlap check.
    if (!d.addr || *d.addr < SERVICE_DMX_MIN) {
        return std::nullopt;
    }
    return Footprint{d.uid, *d.addr, *d.addr};
}

std::vector<std::string> conflict_overlaps(const std::vector<LineDevice>& devices, const std::set<uint32_t>& concerned)
{
    std::vector<Footprint> prints;
    for (const LineDevice& d : devices) {
        if (auto f = conflict_footprint(d)) {
            prints.push_back(*f);
        }
    }
    std::vector<std::string> warnings;
    for (size_t a = 0; a < prints.size(); ++a) {
        for (size_t b = a + 1; b < prints.size(); ++b) {
            const Footprint& x = prints[a];
            const Footprint& y = prints[b];
            // An empty concerned set reports every pair. The closed ranges meet when each starts
            // no later than the other ends: 20..23 and 22 overlap, 20..23 and 24 do not.
            const bool concerns = concerned.empty() || concerned.count(x.uid) != 0 || concerned.count(y.uid) != 0;
            if (concerns && x.first <= y.last && y.first <= x.last) {
                warnings.push_back("DMX footprints overlap: " + footprintText(x) + " and " + footprintText(y));
            }
        }
    }
    return warnings;
}

std::vector<std::string> conflict_levels(const dali_param& p)
{
    std::vector<std::string> out;
    // When minimum is above maximum, no level can lie in minimum..maximum, so each power-on or
    // failure level other than 0 or 255 is reported as well.
    if (p.levelMin > p.levelMax) {
        out.push_back("minimum " + std::to_string(p.levelMin) + " above maximum " + std::to_string(p.levelMax));
    }
    const struct {
        const char* name;
        int level;
    } bounds[] = {{"minimum", p.levelMin}, {"maximum", p.levelMax}};
    for (const auto& b : bounds) {
        // A physical minimum of 0 is unknown, so neither bound is compared with it.
        if (p.physMin != 0 && b.level < p.physMin) {
            out.push_back(std::string(b.name) + " " + std::to_string(b.level) + " below the physical minimum " +
                          std::to_string(p.physMin));
        }
    }
    checkLevelInRange("power-on level", p.levelPowerOn, p, out);
    checkLevelInRange("failure level", p.levelFail, p, out);
    return out;
}

std::vector<std::string> conflict_shorts(uint32_t uid, const std::vector<LineLamp>& lamps,
                                         const std::set<size_t>& concerned)
{
    std::vector<std::string> out;
    for (size_t a = 0; a < lamps.size(); ++a) {
        for (size_t b = a + 1; b < lamps.size(); ++b) {
            const bool concerns = concerned.empty() || concerned.count(a) != 0 || concerned.count(b) != 0;
            // Lamps without a short address (LAMP_NO_SHORT) never conflict. Each pair is reported
            // once, so three lamps on one address give three lines.
            if (concerns && lamps[a].shortAddr == lamps[b].shortAddr && lamps[a].shortAddr != LAMP_NO_SHORT) {
                out.push_back(service_hex(uid) + ": entries " + std::to_string(a) + " and " + std::to_string(b) +
                              " (long " + linefile_longText(lamps[a].longAddr) + " and " +
                              linefile_longText(lamps[b].longAddr) + ") share short address " +
                              std::to_string(lamps[a].shortAddr));
            }
        }
    }
    return out;
}

std::vector<std::string> conflict_lampLevels(uint32_t uid, const std::vector<LineLamp>& lamps,
                                             const std::set<size_t>& concerned)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < lamps.size(); ++i) {
        // Lamps whose parameters are not known are skipped, and so are those outside a non-empty
        // concerned set.
        if (!lamps[i].param || (!concerned.empty() && concerned.count(i) == 0)) {
            continue;
        }
        for (const std::string& reason : conflict_levels(*lamps[i].param)) {
            out.push_back(lampName(uid, i, lamps[i]) + ": " + reason);
        }
    }
    return out;
}

std::string conflict_addressMove(const LineDevice& before, const LineDevice& after)
{
    // No warning unless the new configuration has an enabled patch and both addresses are known
    // and differ.
    if (!patchEnabled(after) || !before.addr || !after.addr || *before.addr == *after.addr) {
        return "";
    }
    const std::optional<Footprint> range = patchRange(after);
    // A patch that already starts at the new address has moved with it. Moving from 20 to 30 with
    // a patch still on 20..23 gives the warning that suggests "fill 30".
    if (!range || range->first == *after.addr) {
        return "";
    }
    const std::string uid = service_hex(after.uid);
    return uid + ": DMX address " + std::to_string(*before.addr) + " -> " + std::to_string(*after.addr) +
           ", but its enabled patch still covers " + rangeText(range->first, range->last) +
           "; to move the patch: obscuron-service patch " + uid + " fill " + std::to_string(*after.addr);
}
