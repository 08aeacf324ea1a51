/*
 * Reads and writes a saved line: a JSON document with a format name, a version and a devices
 * object keyed by hexadecimal UID. On the writing side, linefile_ofRecord builds LineDevice values
 * from registry records, deviceJson turns each into ordered JSON, and deviceText lays it out by
 * hand with one item or lamp per line. The text first goes to a .part file, which is then renamed
 * over the target. On the reading side, the parsed JSON is walked by checking helpers that throw
 * Unreadable at the first problem. linefile_parse catches these and the JSON library's errors, and
 * replaces the caller's LineConfig only when the whole file was read.
 */
#include "service/service_linefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "dali/app_dali.h"
#include "service/service_commands.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Long DALI addresses are 24 bits wide; they are masked to this value both when read and when
// written.
constexpr uint32_t LONG_MAX_VALUE = 0xFFFFFF;
constexpr int UID_DIGITS = 8;
constexpr int LONG_DIGITS = 6;

// A lamp's parameters that are written; physMin is only read.
const char* const LAMP_WRITABLE[] = {"max", "min", "on", "fail", "fadeTime", "fadeRate"};

// Thrown by the reader's checks, caught once by linefile_parse.
struct Unreadable {
    std::string text;
};

[[noreturn]] void unreadable(const std::string& text)
{
    throw Unreadable{text};
}

// Only addresses from SERVICE_DMX_MIN to SERVICE_DMX_MAX count as patched; linefile_ofRecord
// writes any other patch value as 0.
bool patched(int dmx)
{
    return dmx >= SERVICE_DMX_MIN && dmx <= SERVICE_DMX_MAX;
}

template <class T>
void put(ordered_json& j, const char* key, const std::optional<T>& value)
{
    // Only an engaged optional writes its key, so items a device never reported stay out of the
    // file instead of showing as zero.
    if (value) {
        j[key] = *value;
    }
}

ordered_json deviceJson(const LineDevice& d)
{
    // Because ordered_json keeps insertion order, the order of the calls below is the order of the
    // items in the file; kind always comes first.
    ordered_json j = {{"kind", kind_name(d.kind)}};
    if (!d.firmware.empty()) {
        j["firmware"] = d.firmware;
    }
    put(j, "addr", d.addr);
    put(j, "loss", d.loss);
    put(j, "display", d.display);
    put(j, "limit", d.limit);
    put(j, "patchEnable", d.patchEnable);
    put(j, "patch", d.patch);
    // An engaged but empty lamp list still writes "lamps": [], which the reader takes as a
    // present, empty list rather than no lamps item.
    if (d.lamps) {
        ordered_json lamps = ordered_json::array();
        for (size_t i = 0; i < d.lamps->size(); ++i) {
            lamps.push_back(linefile_lampJson((*d.lamps)[i], static_cast<int>(i)));
        }
        j["lamps"] = lamps;
    }
    return j;
}

// A device's items a line each, its lamps a line each.
void deviceText(std::string& out, const std::string& uid, const ordered_json& device, bool last)
{
    out += "    \"" + uid + "\": {\n";
    size_t item = 0;
    for (const auto& [key, value] : device.items()) {
        // The device's final item ends its line without a comma, as JSON requires.
        const bool lastItem = ++item == device.size();
        out += "      \"" + key + "\": ";
        // A non-empty lamp list is spread one lamp per line; an empty one falls through and is
        // dumped as [].
        if (key == "lamps" && !value.empty()) {
            out += "[\n";
            for (size_t i = 0; i < value.size(); ++i) {
                out += "        " + value[i].dump() + (i + 1 == value.size() ? "\n" : ",\n");
            }
            out += "      ]";
        } else {
            out += value.dump();
        }
        out += lastItem ? "\n" : ",\n";
    }
    out += last ? "    }\n" : "    },\n";
}

// The reader: each function names where it is in `where`.

int numberIn(const json& j, const std::string& where, int min, int max)
{
    // A non-integer such as 3.0 or "5" fails before the range check. For example, addr 600 with a
    // maximum of 512 gives "device 1A addr 600 is not a number from 0 to 512".
    if (!j.is_number_integer() || j.get<long long>() < min || j.get<long long>() > max) {
        unreadable(where + " " + j.dump() + " is not a number from " + std::to_string(min) + " to " +
                   std::to_string(max));
    }
    return static_cast<int>(j.get<long long>());
}

std::array<int, 2> pairIn(const json& j, const std::string& where)
{
    if (!j.is_array() || j.size() != 2) {
        unreadable(where + " is not a pair [A, B]");
    }
    // Both members must lie from 0 to SERVICE_BYTE_MAX; the error names the pair but not which
    // member is wrong.
    return {numberIn(j[0], where, 0, SERVICE_BYTE_MAX), numberIn(j[1], where, 0, SERVICE_BYTE_MAX)};
}

std::array<int, DEV_PATCH_SIZE> patchIn(const json& j, const std::string& where)
{
    if (!j.is_array() || j.size() != DEV_PATCH_SIZE) {
        unreadable(where + " patch is not a list of 64 DMX addresses");
    }
    std::array<int, DEV_PATCH_SIZE> patch{};
    for (int i = 0; i < DEV_PATCH_SIZE; ++i) {
        // Each entry may be 0 (unpatched) up to SERVICE_DMX_MAX, and the error names the short
        // address, e.g. "device 1A patch short 7".
        patch[i] = numberIn(j[i], where + " patch short " + std::to_string(i), 0, SERVICE_DMX_MAX);
    }
    return patch;
}

// 1 to `digits` hexadecimal digits.
std::optional<uint32_t> hexIn(const json& j, int digits)
{
    if (!j.is_string()) {
        return std::nullopt;
    }
    const std::string text = j.get<std::string>();
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    // Only strings count. ptr != end rejects trailing text, so "0x1A" stops at the x. The length
    // check rejects more characters than `digits`, e.g. nine characters against 8, and an overflow
    // of uint32_t shows up in ec.
    if (text.empty() || static_cast<int>(text.size()) > digits || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

void onlyKnownItems(const json& j, const std::string& where, std::initializer_list<const char*> known)
{
    // Any key not listed stops the read, so a misspelt item is reported as an error instead of
    // being dropped.
    for (const auto& item : j.items()) {
        bool found = false;
        for (const char* k : known) {
            found = found || item.key() == k;
        }
        if (!found) {
            unreadable(where + ": unknown item '" + item.key() + "'");
        }
    }
}

std::optional<dali_param> lampParamIn(const json& j, const std::string& where)
{
    // Parameters are all or nothing: any one of them present, physMin included, demands all six
    // writable ones. physMin alone may be absent, and it then reads as 0.
    bool any = j.contains("physMin");
    for (const char* name : LAMP_WRITABLE) {
        any = any || j.contains(name);
    }
    if (!any) {
        return std::nullopt;
    }
    for (const char* name : LAMP_WRITABLE) {
        if (!j.contains(name)) {
            unreadable(where + " has parameters but no '" + name + "'");
        }
    }
    dali_param p{};
    p.physMin = static_cast<uint8_t>(j.contains("physMin") ? numberIn(j["physMin"], where + " physMin", 0, SERVICE_BYTE_MAX) : 0);
    p.levelMax = static_cast<uint8_t>(numberIn(j["max"], where + " max", 0, SERVICE_BYTE_MAX));
    p.levelMin = static_cast<uint8_t>(numberIn(j["min"], where + " min", 0, SERVICE_BYTE_MAX));
    p.levelPowerOn = static_cast<uint8_t>(numberIn(j["on"], where + " on", 0, SERVICE_BYTE_MAX));
    p.levelFail = static_cast<uint8_t>(numberIn(j["fail"], where + " fail", 0, SERVICE_BYTE_MAX));
    // fadeTime goes into the high nibble and fadeRate into the low one; e.g. time 3 and rate 7
    // give 0x37. linefile_lampJson splits them back the same way.
    p.fade = static_cast<uint8_t>(numberIn(j["fadeTime"], where + " fadeTime", 0, SERVICE_FADE_CODE_MAX) << 4 |
                                  numberIn(j["fadeRate"], where + " fadeRate", 0, SERVICE_FADE_CODE_MAX));
    return p;
}

LineLamp lampIn(const json& j, int entry, const std::string& device)
{
    const std::string where = device + " lamp " + std::to_string(entry);
    if (!j.is_object()) {
        unreadable(where + " is not an object");
    }
    onlyKnownItems(j, where, {"entry", "short", "long", "physMin", "max", "min", "on", "fail", "fadeTime", "fadeRate"});
    // "entry" may be left out, but when given it must equal the lamp's position in the list.
    if (j.contains("entry") && numberIn(j["entry"], where + " entry", 0, SERVICE_BYTE_MAX) != entry) {
        unreadable(where + " says entry " + j["entry"].dump() + ": the lamps are listed in their order from 0");
    }
    if (!j.contains("long") || !hexIn(j["long"], LONG_DIGITS)) {
        unreadable(where + " has no long address of 1 to 6 hexadecimal digits");
    }
    LineLamp lamp;
    lamp.longAddr = *hexIn(j["long"], LONG_DIGITS) & LONG_MAX_VALUE;
    if (j.contains("short")) {
        // Read against 0 to LAMP_NO_SHORT first; values above SERVICE_SHORT_MAX other than
        // LAMP_NO_SHORT are then refused.
        lamp.shortAddr = numberIn(j["short"], where + " short", 0, LAMP_NO_SHORT);
        if (lamp.shortAddr > SERVICE_SHORT_MAX && lamp.shortAddr != LAMP_NO_SHORT) {
            unreadable(where + " short " + std::to_string(lamp.shortAddr) + " is not 0 to 63 or 255 (none)");
        }
    }
    lamp.param = lampParamIn(j, where);
    return lamp;
}

LineDevice deviceIn(const std::string& key, const json& j)
{
    const std::string where = "device " + key;
    // The object key is wrapped as a JSON string so that hexIn can check it; 0 and UID_ALL are
    // refused as device keys.
    const std::optional<uint32_t> uid = hexIn(json(key), UID_DIGITS);
    if (!uid || *uid == 0 || *uid == UID_ALL) {
        unreadable(where + ": the key is no UID of 1 to 8 hexadecimal digits");
    }
    if (!j.is_object()) {
        unreadable(where + " is not an object");
    }
    onlyKnownItems(j, where, {"kind", "firmware", "addr", "loss", "display", "limit", "patchEnable", "patch", "lamps"});
    LineDevice d;
    d.uid = *uid;
    // A missing or non-string kind reads as an empty string and fails the check below, so every
    // device must state its kind.
    const std::string kind = j.contains("kind") && j["kind"].is_string() ? j["kind"].get<std::string>() : "";
    if (kind != "shutter" && kind != "converter") {
        unreadable(where + ": kind is neither shutter nor converter");
    }
    d.kind = kind == "shutter" ? DeviceKind::Shutter : DeviceKind::Converter;
    if (j.contains("firmware")) {
        // A non-string firmware is kept as its JSON text; e.g. the number 1.5 becomes "1.5".
        d.firmware = j["firmware"].is_string() ? j["firmware"].get<std::string>() : j["firmware"].dump();
    }
    if (j.contains("addr")) {
        d.addr = numberIn(j["addr"], where + " addr", 0, SERVICE_DMX_MAX);
    }
    if (j.contains("loss")) {
        d.loss = numberIn(j["loss"], where + " loss", 0, SERVICE_BYTE_MAX);
    }
    if (j.contains("display")) {
        d.display = pairIn(j["display"], where + " display");
    }
    if (j.contains("limit")) {
        d.limit = pairIn(j["limit"], where + " limit");
    }
    // Checked after the kind is known: a shutter carrying a patch or lamps is refused, just as
    // linefile_ofRecord never writes them for one.
    const bool converterItems = j.contains("patchEnable") || j.contains("patch") || j.contains("lamps");
    if (converterItems && d.kind != DeviceKind::Converter) {
        unreadable(where + " is a shutter: it has no patch and no lamps");
    }
    if (j.contains("patchEnable")) {
        d.patchEnable = numberIn(j["patchEnable"], where + " patchEnable", 0, SERVICE_BYTE_MAX);
    }
    if (j.contains("patch")) {
        d.patch = patchIn(j["patch"], where);
    }
    if (j.contains("lamps")) {
        if (!j["lamps"].is_array() || j["lamps"].size() > DEV_DALI_ENTRIES) {
            unreadable(where + " lamps is not a list of at most 64 lamps");
        }
        // Engaged even when the list is empty, which keeps an empty list distinct from no lamps
        // item.
        d.lamps.emplace();
        for (size_t i = 0; i < j["lamps"].size(); ++i) {
            d.lamps->push_back(lampIn(j["lamps"][i], static_cast<int>(i), where));
        }
    }
    return d;
}

void lineIn(const json& doc, LineConfig& line)
{
    // Format and version must match exactly; the version check accepts neither older nor newer
    // files.
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != LINE_FILE_FORMAT) {
        unreadable(std::string("not a saved line (no \"format\": \"") + LINE_FILE_FORMAT + "\")");
    }
    if (!doc.contains("version") || doc["version"] != LINE_FILE_VERSION) {
        unreadable("format version " + (doc.contains("version") ? doc["version"].dump() : std::string("none")) +
                   "; this program reads version " + std::to_string(LINE_FILE_VERSION));
    }
    // Run after the format check, so a file in another format gets the format message rather than
    // an unknown-item one.
    onlyKnownItems(doc, "the file", {"format", "version", "devices"});
    if (!doc.contains("devices") || !doc["devices"].is_object()) {
        unreadable("no \"devices\" object");
    }
    for (const auto& item : doc["devices"].items()) {
        LineDevice d = deviceIn(item.key(), item.value());
        // Keys that differ only in their text, such as "1a" and "001A", name the same UID and are
        // caught here.
        if (line.count(d.uid) != 0) {
            unreadable("device " + item.key() + " is listed twice");
        }
        line[d.uid] = std::move(d);
    }
}

std::string partPath(const std::string& path)
{
    return path + ".part";
}

std::string reason()
{
    // Reads errno, so it must be called right after the call that failed, before anything else can
    // change errno.
    return std::strerror(errno);
}

}  // namespace

nlohmann::ordered_json linefile_lampJson(const LineLamp& lamp, int entry)
{
    // "entry" is the lamp's position in the list. Parameters are added only when they were read,
    // with fade split back into its two nibbles.
    ordered_json j = {{"entry", entry}, {"short", lamp.shortAddr}, {"long", linefile_longText(lamp.longAddr)}};
    if (lamp.param) {
        const dali_param& p = *lamp.param;
        j.update({{"physMin", p.physMin},
                  {"max", p.levelMax},
                  {"min", p.levelMin},
                  {"on", p.levelPowerOn},
                  {"fail", p.levelFail},
                  {"fadeTime", p.fade >> 4},
                  {"fadeRate", p.fade & 0x0F}});
    }
    return j;
}

std::string linefile_longText(uint32_t longAddr)
{
    char text[16];
    // Pads to six upper-case digits; e.g. 0x3A5 gives "0003A5".
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(longAddr & LONG_MAX_VALUE));
    return text;
}

LineLamp linefile_lamp(const dali_entry& e, bool params)
{
    LineLamp lamp;
    lamp.shortAddr = e.shortAddr;
    lamp.longAddr = e.longAddr & LONG_MAX_VALUE;
    if (params) {
        lamp.param = e.param;
    }
    return lamp;
}

// d with the record's lamp list (with the parameters when params).
static LineDevice withLamps(LineDevice d, const dev_record& r, bool params)
{
    // Copies the record's first dali_entries(&r) lamps, with their parameters only when params is
    // set.
    d.lamps.emplace();
    for (int i = 0; i < dali_entries(&r); ++i) {
        d.lamps->push_back(linefile_lamp(r.dali[i], params));
    }
    return d;
}

LineDevice linefile_ofRecord(const dev_record& r, DeviceKind kind, bool lamps, bool params)
{
    LineDevice d;
    d.uid = r.uid;
    d.kind = kind;
    // Written as "major.minor" from the first two version bytes; e.g. 2 and 5 give "2.5".
    d.firmware = std::to_string(r.ver[0]) + "." + std::to_string(r.ver[1]);
    // Only what the device's answer carried: a value it never reported is
    // the registry's zero, which nothing may write back.
    const auto reported = [&](uint16_t item) { return (r.reported & item) != 0; };
    if (reported(DEV_ITEM_ADDR)) {
        d.addr = r.addr;
    }
    if (reported(DEV_ITEM_LOSS)) {
        d.loss = r.lossMode;
    }
    if (reported(DEV_ITEM_DISPLAY)) {
        d.display = std::array<int, 2>{r.display[0], r.display[1]};
    }
    if (reported(DEV_ITEM_LIMIT)) {
        d.limit = std::array<int, 2>{r.limit[0], r.limit[1]};
    }
    // A device that is not a converter stops here, so its line never carries a patch, patchEnable
    // or lamps, which the reader would refuse.
    if (kind != DeviceKind::Converter) {
        return d;
    }
    if (reported(DEV_ITEM_PATCH_EN)) {
        d.patchEnable = r.patchEn;
    }
    // Lamps are still written when the device never reported a patch; only the patch item is left
    // out.
    if (!reported(DEV_ITEM_PATCH)) {
        return lamps ? withLamps(d, r, params) : d;
    }
    d.patch.emplace();
    for (int i = 0; i < DEV_PATCH_SIZE; ++i) {
        // Only 1..512 is a DMX address; anything else patches nothing.
        (*d.patch)[i] = patched(r.dmxPatch[i]) ? r.dmxPatch[i] : 0;
    }
    return lamps ? withLamps(d, r, params) : d;
}

std::string linefile_text(const LineConfig& line)
{
    // The format name is dumped through json so that it comes out quoted and escaped.
    std::string out = "{\n  \"format\": " + json(LINE_FILE_FORMAT).dump() +
                      ",\n  \"version\": " + std::to_string(LINE_FILE_VERSION) + ",\n  \"devices\": {\n";
    size_t count = 0;
    for (const auto& [uid, d] : line) {
        // The running count tells deviceText which device comes last, so that device is closed
        // without a trailing comma.
        deviceText(out, service_hex(uid), deviceJson(d), ++count == line.size());
    }
    return out + "  }\n}\n";
}

bool linefile_parse(const std::string& text, LineConfig& line, std::string& error)
{
    // Parsed into a local, so a failed read leaves the caller's line as it was.
    LineConfig read;
    try {
        lineIn(json::parse(text), read);
    } catch (const json::exception& e) {
        error = std::string("not JSON: ") + e.what();
        return false;
    } catch (const Unreadable& u) {
        error = u.text;
        return false;
    }
    line = std::move(read);
    return true;
}

bool linefile_read(const std::string& path, LineConfig& line, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read (" + reason() + ")";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!linefile_parse(text.str(), line, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool linefile_canWrite(const std::string& path, std::string& error)
{
    // Probes by creating and removing the .part file rather than the target, so an existing file
    // at path is left untouched.
    const int fd = open(partPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        error = path + ": cannot be written (" + reason() + ")";
        return false;
    }
    close(fd);
    unlink(partPath(path).c_str());
    return true;
}

bool linefile_write(const std::string& path, const LineConfig& line, std::string& error)
{
    const std::string text = linefile_text(line);
    const std::string part = partPath(path);
    FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) {
        error = path + ": cannot be written (" + reason() + ")";
        return false;
    }
    // Both the write and the close are checked before the rename. A .part that is short or fails
    // to close never replaces path; it is removed, and the old file stays.
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(part.c_str(), path.c_str()) != 0) {
        error = path + ": cannot be written (" + reason() + ")";
        unlink(part.c_str());
        return false;
    }
    return true;
}
