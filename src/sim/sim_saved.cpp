/*
 * Reads state.txt back into a config and a per-UID map of saved device state, and rebuilds devices
 * from the two. sim_parseState works on a copy of the config with its devices cleared and hands
 * each line to readLampLine or readDeviceLine through sim_readLines; config and saved are replaced
 * only when every line reads. A device line has its state words split off by takeState, the
 * remaining words go to sim_readDevice as a directive, and readUnitState then fills the saved
 * entry. Reading carries the last converter, its lamp count and its last lamp index, so lamp lines
 * must follow their converter in ascending order.
 */
#include "sim/sim_saved.h"

#include <algorithm>
#include <cstdio>

#include "sim/sim_loader.h"
#include "sim/sim_state.h"

namespace {

using Options = std::map<std::string, std::string>;

// Upper bounds for readValue: the counters levels, bad and identify go into unsigned fields, fw
// counts blocks, and a patch's DMX address fits a uint16_t element.
constexpr uint64_t MAX_COUNT = 0xFFFFFFFF;
constexpr uint64_t MAX_BLOCKS = 0x10000;  // sequence numbers are 16 bits
constexpr uint64_t MAX_DMX = 0xFFFF;

// The words of a device line that are its state, not its directive's.
const SimWords& stateKeys()
{
    // takeState pulls out words with these keys and leaves every other word for the directive;
    // kind is among them because readDeviceLine passes it to sim_readDevice as its own argument.
    static const SimWords keys = {"kind", "level", "dmx", "levels", "bad", "identify", "fw", "patchen", "patch"};
    return keys;
}

const SimWords& lampKeys()
{
    // readLampLine requires every one of these keys on a lamp line.
    static const SimWords keys = {"conv", "idx", "short", "long", "phys", "max", "min", "on", "fail", "fade"};
    return keys;
}

// What has been read so far.
struct Reading {
    std::string dir;
    SimConfig config;
    SimSavedLine saved;
    // Points into Reading::saved; insertion into a std::map does not move existing elements, so
    // later device lines leave it valid. Null after a shutter line, so a lamp line there is
    // rejected.
    SimSavedDevice* converter = nullptr;  // the converter whose lamps may follow
    int lamps = 0;                        // its lamp count
    // Starts at -1 so the first lamp may have index 0; each later one must be larger.
    long lastLamp = -1;                   // the index of its lamp read last
};

std::string hexUid(uint32_t uid)
{
    // Eight hex digits and the terminator fit.
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(uid));
    return text;
}

// Takes the state words out of words into state; the rest stays in words.
std::string takeState(SimWords& words, Options& state)
{
    // A word with no state key stays, e.g. "silent" or "addr=5"; "level=7" goes to state as level
    // -> "7"; a bare "level" or a second "level=" is an error, and then words is left unchanged.
    SimWords rest;
    for (const std::string& word : words) {
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq);
        if (std::find(stateKeys().begin(), stateKeys().end(), key) == stateKeys().end()) {
            rest.push_back(word);
        } else if (eq == std::string::npos) {
            return "option '" + key + "' needs a value";
        } else if (!state.emplace(key, word.substr(eq + 1)).second) {
            return "option '" + key + "' given twice";
        }
    }
    words = rest;
    return "";
}

// The value of key as a number 0..max in base, "-" as -1 where dash allows
// it; out stays as it is when key is not there. "" or what is wrong.
std::string readValue(const Options& options, const std::string& key, int base, uint64_t max, bool dash,
                      int64_t& out)
{
    const auto found = options.find(key);
    if (found == options.end()) {
        return "";
    }
    uint64_t value = 0;
    // The dash is checked before the number, so "-" gives -1 for level, dmx and fw and is a wrong
    // value for the others.
    if (dash && found->second == "-") {
        out = -1;
        return "";
    }
    if (!sim_readNumber(found->second, base, max, value)) {
        char range[32];
        // The range is shown in the key's base, e.g. base 16 with max 0xFFFFFFFE gives
        // "0..FFFFFFFE", base 10 with 255 gives "0..255".
        std::snprintf(range, sizeof range, base == 16 ? "0..%llX" : "0..%llu", static_cast<unsigned long long>(max));
        return key + " needs " + (dash ? "- or " : "") + range + ", not '" + found->second + "'";
    }
    // max is at most 0xFFFFFFFF, so the value fits an int64_t.
    out = static_cast<int64_t>(value);
    return "";
}

// Reads the keys into their fields in order; "" or what is wrong with the
// first bad one.
struct Field {
    const char* key;
    int base;
    uint64_t max;
    bool dash;
    int64_t* value;
};

std::string readFields(const Options& options, std::initializer_list<Field> fields)
{
    // Stops at the first bad field; the fields before it have already been written.
    for (const Field& f : fields) {
        if (std::string wrong = readValue(options, f.key, f.base, f.max, f.dash, *f.value); !wrong.empty()) {
            return wrong;
        }
    }
    return "";
}

// "S:D,...": short address S (0..63, each once) follows DMX address D.
std::string readPatch(const std::string& text, std::array<uint16_t, SIM_PATCH_SIZE>& patch)
{
    // Cleared first, so short addresses the text does not list stay 0, and "-" leaves every
    // element 0.
    patch = {};
    if (text == "-") {
        return "";
    }
    const std::string wrong = "patch needs - or S:D,... (S 0..63 each once, D 1..65535), not '" + text + "'";
    std::vector<bool> seen(SIM_PATCH_SIZE, false);
    size_t at = 0;
    // The <= also reads the item after a trailing comma. "3:10,5:20": item "3:10", at becomes 5;
    // item "5:20" ends at size 9, at becomes 10 and the loop ends. "3:10," or "" leaves an empty
    // item, which has no colon and fails.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const size_t colon = item.find(':');
        uint64_t shortAddr = 0;
        uint64_t dmx = 0;
        // The short address is read with max 63 before seen is indexed, and the || order means
        // seen[shortAddr] is only checked once it is in range; a DMX address of 0 is refused.
        if (colon == std::string::npos || !sim_readNumber(item.substr(0, colon), 10, SIM_PATCH_SIZE - 1, shortAddr) ||
            !sim_readNumber(item.substr(colon + 1), 10, MAX_DMX, dmx) || dmx == 0 || seen[shortAddr]) {
            return wrong;
        }
        seen[shortAddr] = true;
        patch[shortAddr] = static_cast<uint16_t>(dmx);
        at = comma + 1;
    }
    return "";
}

// DIR/<UID>.fw, which must hold that many whole blocks.
std::string readFirmware(const std::string& dir, uint32_t uid, int64_t blocks, std::string& image)
{
    const std::string path = dir + "/" + hexUid(uid) + ".fw";
    // fw=N needs exactly N times SIM_FW_BLOCK bytes, so fw=0 needs an empty file.
    const size_t bytes = static_cast<size_t>(blocks) * SIM_FW_BLOCK;
    const std::string wanted = "fw=" + std::to_string(blocks) + " needs " + path + " of " + std::to_string(bytes) +
                               " bytes";
    std::string why;
    if (!sim_readWhole(path, image, &why)) {
        return wanted + ", but it " + why;
    }
    if (image.size() != bytes) {
        return wanted + ", but it holds " + std::to_string(image.size()) + " bytes";
    }
    return "";
}

// The state words of a device into saved (its setup is there already).
std::string readUnitState(const Options& state, bool converter, const std::string& dir, SimSavedDevice& saved)
{
    SimShutterState& s = saved.state;
    // Locals start from the fresh state, so a word left out keeps its fresh value; int64_t holds
    // both -1 and a full 32-bit count before the narrowing casts.
    int64_t level = s.level, dmx = s.dmx, levels = s.levels, bad = s.bad, identify = s.identify, fw = s.fw,
            patchEn = s.patchEn;
    std::string wrong = readFields(state, {{"level", 10, 255, true, &level},
                                           {"dmx", 10, 255, true, &dmx},
                                           {"levels", 10, MAX_COUNT, false, &levels},
                                           {"bad", 10, MAX_COUNT, false, &bad},
                                           {"identify", 10, MAX_COUNT, false, &identify},
                                           {"fw", 10, MAX_BLOCKS, true, &fw},
                                           {"patchen", 10, 255, false, &patchEn}});
    // patch is only looked at when the numeric words read, and only a converter may carry it.
    if (wrong.empty() && state.count("patch")) {
        if (!converter) {
            return "patch=" + state.at("patch") + " is a converter's, not a shutter's";
        }
        saved.hasPatch = true;
        wrong = readPatch(state.at("patch"), saved.patch);
    }
    // fw of -1 (absent or "-") reads no file.
    if (wrong.empty() && fw >= 0) {
        wrong = readFirmware(dir, s.uid, fw, saved.firmware);
    }
    // Written back even when wrong is set; sim_parseState then drops the whole result.
    s.level = static_cast<int>(level);
    s.dmx = static_cast<int>(dmx);
    s.levels = static_cast<unsigned>(levels);
    s.bad = static_cast<unsigned>(bad);
    s.identify = static_cast<unsigned>(identify);
    s.fw = static_cast<int>(fw);
    s.patchEn = static_cast<int>(patchEn);
    return wrong;
}

// "uid=... kind=KIND ...": the directive KIND with the other words, then the
// state words.
std::string readDeviceLine(SimWords words, Reading& r)
{
    Options state;
    // State words go first, so sim_readDevice sees only the directive's words.
    std::string wrong = takeState(words, state);
    if (!wrong.empty()) {
        return wrong;
    }
    if (!state.count("kind")) {
        return "a device's line needs kind=shutter or kind=converter";
    }
    const std::string kind = state["kind"];
    if (kind != "shutter" && kind != "converter") {
        return "kind needs shutter or converter, not '" + kind + "'";
    }
    // sim_readDevice appends the device to r.config, which is why the lines below take back(); the
    // duplicate check then covers all devices read so far.
    wrong = sim_readDevice(kind, words, r.config);
    if (wrong.empty()) {
        wrong = sim_duplicateUid(r.config);
    }
    if (!wrong.empty()) {
        return wrong;
    }
    const bool converter = kind == "converter";
    const SimShutterConfig& unit = converter ? r.config.converters.back().device : r.config.shutters.back();
    SimSavedDevice& saved = r.saved[unit.uid];
    // Starts from the directive's factory state so the state words override only what they give.
    saved.state = sim_freshState(unit);
    // Each device line starts a new lamp run: a converter resets the last index, a shutter ends
    // the run.
    r.converter = converter ? &saved : nullptr;
    r.lamps = converter ? r.config.converters.back().lamps : 0;
    r.lastLamp = -1;
    return readUnitState(state, converter, r.dir, saved);
}

// "lamp conv=UID idx=I ...", after its converter's line.
std::string readLampLine(const SimWords& words, Reading& r)
{
    Options o;
    std::string wrong = sim_readOptions(words, lampKeys(), o);
    for (const std::string& key : lampKeys()) {
        if (wrong.empty() && !o.count(key)) {
            wrong = "a lamp's line needs " + key + "=";
        }
    }
    if (!wrong.empty()) {
        return wrong;
    }
    int64_t conv = 0, idx = 0, shortAddr = 0, longAddr = 0, phys = 0, max = 0, min = 0, on = 0, fail = 0, fade = 0;
    // conv stops at 0xFFFFFFFE so the all-devices UID is refused; short is read up to SIM_NO_SHORT
    // here and narrowed below to 0..SIM_DALI_SHORTS-1 or SIM_NO_SHORT.
    wrong = readFields(o, {{"conv", 16, 0xFFFFFFFE, false, &conv},
                           {"idx", 10, SIM_MAX_LAMPS - 1, false, &idx},
                           {"short", 10, SIM_NO_SHORT, false, &shortAddr},
                           {"long", 16, SIM_NO_LONG, false, &longAddr},
                           {"phys", 10, 255, false, &phys},
                           {"max", 10, 255, false, &max},
                           {"min", 10, 255, false, &min},
                           {"on", 10, 255, false, &on},
                           {"fail", 10, 255, false, &fail},
                           {"fade", 16, 255, false, &fade}});
    if (!wrong.empty()) {
        return wrong;
    }
    // The lamp must name the UID of the converter whose line, or lamp lines, come just before.
    if (!r.converter || conv != r.converter->state.uid) {
        return "lamp conv=" + o["conv"] + " does not follow its converter's line";
    }
    // With dali=4 and lamps 0 and 2 read, idx 1 is refused (not above 2), idx 4 is refused (not
    // below 4), idx 3 is taken; skipped indexes get no entry.
    if (idx >= r.lamps || idx <= r.lastLamp) {
        return "idx needs the next lamp index below dali=" + std::to_string(r.lamps) + ", not '" + o["idx"] + "'";
    }
    if (shortAddr >= SIM_DALI_SHORTS && shortAddr != SIM_NO_SHORT) {
        return "short needs 0..63 or 255, not '" + o["short"] + "'";
    }
    // operator[] creates the entry for this index.
    SimLamp& lamp = r.converter->lamps[static_cast<size_t>(idx)];
    lamp.shortAddr = static_cast<int>(shortAddr);
    lamp.longAddr = static_cast<uint32_t>(longAddr);
    lamp.param = {static_cast<uint8_t>(phys), static_cast<uint8_t>(max), static_cast<uint8_t>(min),
                  static_cast<uint8_t>(on),   static_cast<uint8_t>(fail), static_cast<uint8_t>(fade)};
    r.lastLamp = static_cast<long>(idx);
    return "";
}

}  // namespace

bool sim_parseState(const std::string& text, const std::string& name, const std::string& dir, SimConfig& config,
                    SimSavedLine& saved, std::string& error)
{
    Reading r;
    r.dir = dir;
    // A copy with its devices cleared keeps the line-wide directives while the text supplies every
    // device.
    r.config = config;
    r.config.shutters.clear();
    r.config.converters.clear();
    const auto readLine = [&r](SimWords& words) {
        // A line starting with "lamp" goes on without that word; every other line is a device
        // line.
        if (words[0] == "lamp") {
            return readLampLine(SimWords(words.begin() + 1, words.end()), r);
        }
        return readDeviceLine(words, r);
    };
    if (!sim_readLines(text, name, readLine, error)) {
        return false;
    }
    // Reached only when every line read, so a failure leaves the caller's config and saved as they
    // were.
    config = r.config;
    saved = r.saved;
    return true;
}

std::vector<std::unique_ptr<SimDevice>> sim_rebuildDevices(const SimConfig& config, const SimSavedLine& saved)
{
    std::vector<std::unique_ptr<SimDevice>> devices = sim_makeDevices(config);
    for (auto& d : devices) {
        // A device whose UID saved lacks stays as sim_makeDevices made it.
        if (const auto found = saved.find(d->uid()); found != saved.end()) {
            d->restore(found->second);
        }
    }
    return devices;
}
