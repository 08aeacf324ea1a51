/*
 * Parses the text description of the simulated line into a SimConfig. sim_parseConfig feeds each
 * line that has words through sim_readLines, looks up its first word in the directive table, and
 * hands the other words to that directive's reader, which returns "" or what is wrong. After each
 * directive the whole config is checked for a repeated UID. Shutter and converter directives share
 * readUnit, which takes out the flag words, collects the key=value options, then reads identity,
 * setup values and report in turn, stopping at the first problem. The first error comes back as
 * "NAME:LINE: what is wrong" with control bytes escaped, and the caller's config is replaced only
 * when every line reads.
 */
#include "sim/sim_config.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <sstream>

namespace {

using Words = SimWords;
// A directive's words after its name; returns "" or what is wrong.
using DirectiveReader = std::string (*)(const Words& args, SimConfig& config);

std::string readCables(const Words& args, SimConfig& config)
{
    uint64_t n = 0;
    // Exactly one decimal word: "cables 2" sets 2, while "cables" alone, "cables 1 2" or a count
    // above SIM_MAX_CABLES is refused.
    if (args.size() != 1 || !sim_readNumber(args[0], 10, SIM_MAX_CABLES, n)) {
        return "cables needs one count 0.." + std::to_string(SIM_MAX_CABLES);
    }
    config.cables = static_cast<int>(n);
    return "";
}

std::string readEcho(const Words& args, SimConfig& config)
{
    // Only the exact words "on" and "off" are taken; "ON" or "1" is refused.
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
        return "echo needs on or off";
    }
    config.echo = args[0] == "on";
    return "";
}

std::string readVersion(const std::string& text, SimShutterConfig& shutter)
{
    // Only the first dot splits the text: "1.2.3" leaves "2.3" as the minor part, which
    // sim_readNumber refuses.
    const size_t dot = text.find('.');
    uint64_t major = 0;
    uint64_t minor = 0;
    if (dot == std::string::npos || !sim_readNumber(text.substr(0, dot), 10, 255, major) ||
        !sim_readNumber(text.substr(dot + 1), 10, 255, minor)) {
        return "ver needs MAJOR.MINOR, each 0..255, not '" + text + "'";
    }
    shutter.verMajor = static_cast<int>(major);
    shutter.verMinor = static_cast<int>(minor);
    return "";
}

// "A,B", each 0..255, into pair.
std::string readBytePair(const std::string& key, const std::string& text, int (&pair)[2])
{
    const size_t comma = text.find(',');
    uint64_t a = 0;
    uint64_t b = 0;
    if (comma == std::string::npos || !sim_readNumber(text.substr(0, comma), 10, 255, a) ||
        !sim_readNumber(text.substr(comma + 1), 10, 255, b)) {
        return key + " needs A,B, each 0..255, not '" + text + "'";
    }
    pair[0] = static_cast<int>(a);
    pair[1] = static_cast<int>(b);
    return "";
}

// Takes the flag words "silent" and "nomute" out of args.
std::string readShutterFlags(Words& args, SimShutterConfig& shutter)
{
    Words rest;
    for (const std::string& word : args) {
        // flag points to the field of a known flag word and is null for any other word.
        bool* flag = word == "silent" ? &shutter.silent : word == "nomute" ? &shutter.nomute : nullptr;
        if (flag && *flag) {
            return "option '" + word + "' given twice";
        }
        if (flag) {
            *flag = true;
        } else {
            rest.push_back(word);
        }
    }
    // Only the words that are not flags go on to option parsing, which refuses a word without '='.
    args = rest;
    return "";
}

std::string readShutterIdentity(const std::string& kind, std::map<std::string, std::string>& options,
                                SimShutterConfig& shutter)
{
    uint64_t uid = 0;
    uint64_t addr = 0;
    // At most eight hex digits, from 1 to FFFFFFFE: "00000101" gives 0x101, while "0" and
    // "FFFFFFFF" are refused.
    if (!options.count("uid") || options["uid"].size() > 8 || !sim_readNumber(options["uid"], 16, 0xFFFFFFFE, uid) ||
        uid == 0) {
        return kind + " needs uid=HEX, 1..FFFFFFFE";
    }
    if (!options.count("addr") || !sim_readNumber(options["addr"], 10, 512, addr) || addr == 0) {
        return kind + " needs addr=N, 1..512";
    }
    shutter.uid = static_cast<uint32_t>(uid);
    shutter.addr = static_cast<int>(addr);
    return "";
}

// The optional setup values; "" or what is wrong with the first bad one.
std::string readShutterSetup(std::map<std::string, std::string>& options, SimShutterConfig& shutter)
{
    uint64_t loss = 0;
    // An absent option leaves the value at 0, and loss and drop are written either way.
    if (options.count("loss") && !sim_readNumber(options["loss"], 10, 255, loss)) {
        return "loss needs N, 0..255, not '" + options["loss"] + "'";
    }
    shutter.loss = static_cast<int>(loss);
    uint64_t drop = 0;
    if (options.count("drop") && !sim_readNumber(options["drop"], 10, SIM_MAX_DROP, drop)) {
        return "drop needs P percent, 0.." + std::to_string(SIM_MAX_DROP) + ", not '" + options["drop"] + "'";
    }
    shutter.drop = static_cast<unsigned>(drop);
    std::string wrong;
    if (options.count("ver")) {
        // ver, display and limit are read in that order and the first error wins; an absent one
        // leaves its fields as they were.
        wrong = readVersion(options["ver"], shutter);
    }
    if (wrong.empty() && options.count("display")) {
        wrong = readBytePair("display", options["display"], shutter.display);
    }
    if (wrong.empty() && options.count("limit")) {
        wrong = readBytePair("limit", options["limit"], shutter.limit);
    }
    return wrong;
}

// "T,U,...": setup item tags that a device of this kind holds, each once,
// into report in the order given.
std::string readReport(const std::string& kind, const std::string& text, std::vector<int>& report)
{
    const bool converter = kind == "converter";
    const std::string wrong = "report needs setup item tags T,U,... each once, of 2,5,7,13,14,160" +
                              std::string(converter ? ",4,6" : "") + ", not '" + text + "'";
    std::vector<int> tags;
    size_t at = 0;
    // The <= also reads an empty part after a trailing comma: "2," gives a second, empty part,
    // which fails.
    while (at <= text.size()) {
        // Past the last comma, find returns npos, and min clamps it to the end of the text.
        const size_t comma = std::min(text.find(',', at), text.size());
        uint64_t tag = 0;
        // Tags 4 and 6 are accepted only for a converter.
        const bool known = sim_readNumber(text.substr(at, comma - at), 10, 255, tag) &&
                           (tag == 2 || tag == 5 || tag == 7 || tag == 13 || tag == 14 || tag == 160 ||
                            (converter && (tag == 4 || tag == 6)));
        if (!known || std::find(tags.begin(), tags.end(), static_cast<int>(tag)) != tags.end()) {
            return wrong;
        }
        tags.push_back(static_cast<int>(tag));
        at = comma + 1;
    }
    // report is replaced only when the whole list reads, and the given order is kept: "160,2"
    // gives {160, 2}.
    report = tags;
    return "";
}

// The words of a device directive that are not its setup: they come back
// on its state.txt line as written.
Words behaviourWords(const Words& words)
{
    // drop and report are not in this list, so they come back on the state.txt line along with
    // flags and behaviour options.
    static const Words setup = {"uid", "addr", "ver", "loss", "display", "limit", "dali"};
    Words kept;
    for (const std::string& word : words) {
        // The key is the text before '=', or the whole word when there is none, such as "silent".
        if (std::find(setup.begin(), setup.end(), word.substr(0, word.find('='))) == setup.end()) {
            kept.push_back(word);
        }
    }
    return kept;
}

// The words every device of a shutter's kind takes, and the options of
// moreKeys, which are left in options for the caller.
std::string readUnit(const std::string& kind, const Words& words, const Words& moreKeys, SimShutterConfig& unit,
                     std::map<std::string, std::string>& options)
{
    Words args = words;
    Words keys = {"uid", "addr", "ver", "loss", "display", "limit", "drop", "report"};
    keys.insert(keys.end(), moreKeys.begin(), moreKeys.end());
    std::string wrong = readShutterFlags(args, unit);
    if (wrong.empty()) {
        wrong = sim_readOptions(args, keys, options);
    }
    if (wrong.empty()) {
        wrong = readShutterIdentity(kind, options, unit);
    }
    if (wrong.empty()) {
        wrong = readShutterSetup(options, unit);
    }
    if (wrong.empty() && options.count("report")) {
        wrong = readReport(kind, options["report"], unit.report);
    }
    // Taken from the words as given rather than from args, so flags are kept too; this is set even
    // when reading failed.
    unit.behaviour = behaviourWords(words);
    return wrong;
}

std::string readShutter(const Words& words, SimConfig& config)
{
    SimShutterConfig shutter;
    std::map<std::string, std::string> options;
    std::string wrong = readUnit("shutter", words, {}, shutter, options);
    if (wrong.empty()) {
        config.shutters.push_back(shutter);
    }
    return wrong;
}

// "I,J,...": indexes below count, each once, into out in ascending order; the
// text of what is wrong with the list otherwise.
std::string readIndexes(const std::string& text, int count, const std::string& wrong, std::vector<int>& out)
{
    std::istringstream in(text);
    std::string item;
    std::vector<bool> seen(static_cast<size_t>(count), false);
    uint64_t index = 0;
    while (std::getline(in, item, ',')) {
        // With count 0 no index fits, so any item is refused; seen refuses an index given twice.
        if (count == 0 || !sim_readNumber(item, 10, static_cast<uint64_t>(count - 1), index) || seen[index]) {
            return wrong;
        }
        seen[index] = true;
    }
    // getline gives no empty last item for a trailing comma, so that case and an empty text are
    // refused here.
    if (text.empty() || text.back() == ',') {
        return wrong;
    }
    // The indexes are appended in ascending order whatever order they were given in: "2,0" with
    // count 3 gives {0, 2}.
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i]) {
            out.push_back(static_cast<int>(i));
        }
    }
    return "";
}

// The lamp lists stuck=I,... and stuckshort=I,... and the patch list
// stuckpatch=S,...; "" or what is wrong with the first bad one.
std::string readStuck(std::map<std::string, std::string>& options, SimConverterConfig& converter)
{
    // out refers to the converter's own field, so each list is read straight into it.
    const struct {
        const char* key;
        int count;
        const char* what;
        std::vector<int>& out;
    } lists[] = {{"stuck", converter.lamps, "lamp indexes I,J,... below dali=", converter.stuck},
                 {"stuckshort", converter.lamps, "lamp indexes I,J,... below dali=", converter.stuckShort},
                 {"stuckpatch", SIM_PATCH_ELEMENTS, "short addresses S,T,... below ", converter.stuckPatch}};
    for (const auto& list : lists) {
        if (!options.count(list.key)) {
            continue;
        }
        const std::string& text = options[list.key];
        // With dali=4, "stuck=5" gives "stuck needs lamp indexes I,J,... below dali=4, not '5'".
        const std::string wrong = std::string(list.key) + " needs " + list.what + std::to_string(list.count) +
                                  ", not '" + text + "'";
        const std::string result = readIndexes(text, list.count, wrong, list.out);
        if (!result.empty()) {
            return result;
        }
    }
    return "";
}

// dali=K, busy=MS and the stuck lists; "" or what is wrong with the first bad one.
std::string readDali(std::map<std::string, std::string>& options, SimConverterConfig& converter)
{
    // lamps starts at the converter's default and is stored before readStuck, so stuck indexes are
    // checked against the dali= count in whatever order the words come.
    uint64_t lamps = static_cast<uint64_t>(converter.lamps);
    uint64_t busy = 0;
    if (options.count("dali") && !sim_readNumber(options["dali"], 10, SIM_MAX_LAMPS, lamps)) {
        return "dali needs K lamps, 0.." + std::to_string(SIM_MAX_LAMPS) + ", not '" + options["dali"] + "'";
    }
    if (options.count("busy") && !sim_readNumber(options["busy"], 10, SIM_MAX_BUSY_MS, busy)) {
        return "busy needs MS, 0.." + std::to_string(SIM_MAX_BUSY_MS) + ", not '" + options["busy"] + "'";
    }
    converter.lamps = static_cast<int>(lamps);
    converter.busyMs = static_cast<unsigned>(busy);
    return readStuck(options, converter);
}

std::string readConverter(const Words& words, SimConfig& config)
{
    SimConverterConfig converter;
    std::map<std::string, std::string> options;
    Words rest;
    // dalisilent is taken out before readUnit, since sim_readOptions refuses a word without '='.
    for (const std::string& word : words) {
        if (word == "dalisilent" && converter.daliSilent) {
            return "option 'dalisilent' given twice";
        }
        converter.daliSilent = converter.daliSilent || word == "dalisilent";
        if (word != "dalisilent") {
            rest.push_back(word);
        }
    }
    std::string wrong =
        readUnit("converter", rest, {"dali", "busy", "stuck", "stuckshort", "stuckpatch"}, converter.device, options);
    if (converter.daliSilent) {
        converter.device.behaviour.push_back("dalisilent");  // back on its state.txt line
    }
    if (wrong.empty()) {
        wrong = readDali(options, converter);
    }
    if (wrong.empty()) {
        config.converters.push_back(converter);
    }
    return wrong;
}

std::string readNoise(const Words& args, SimConfig& config)
{
    uint64_t n = 0;
    if (args.size() != 1 || !sim_readNumber(args[0], 10, SIM_MAX_NOISE, n)) {
        return "noise needs N stray bytes a second, 0.." + std::to_string(SIM_MAX_NOISE);
    }
    config.noise = static_cast<unsigned>(n);
    return "";
}

// A count of unplug or stop: a whole number from 1.
bool readCountOption(std::map<std::string, std::string>& options, const char* key, unsigned& out)
{
    uint64_t n = 0;
    // An absent option is accepted and leaves out unchanged.
    if (!options.count(key)) {
        return true;
    }
    // 0 is refused, so a count given is at least 1.
    if (!sim_readNumber(options[key], 10, 0xFFFFFFFF, n) || n == 0) {
        return false;
    }
    out = static_cast<unsigned>(n);
    return true;
}

std::string readUnplug(const Words& args, SimConfig& config)
{
    std::map<std::string, std::string> options;
    unsigned after = 0, open = 0;
    // options.empty() demands at least one of after= and open=; both may be given together.
    if (!sim_readOptions(args, {"after", "open"}, options).empty() || options.empty() ||
        !readCountOption(options, "after", after) || !readCountOption(options, "open", open)) {
        return "unplug needs after=N or open=N, N from 1";
    }
    config.unplugAfter = after;
    config.unplugOpen = open;
    return "";
}

std::string readStop(const Words& args, SimConfig& config)
{
    std::map<std::string, std::string> options;
    unsigned after = 0;
    if (!sim_readOptions(args, {"after"}, options).empty() || !options.count("after") ||
        !readCountOption(options, "after", after)) {
        return "stop needs after=N, N from 1";
    }
    // Each stop directive adds one more count, so several stop lines accumulate.
    config.stopAfter.push_back(after);
    return "";
}

const std::map<std::string, DirectiveReader>& directives()
{
    // Looked up by the first word of a line; any name not here is an unknown directive.
    static const std::map<std::string, DirectiveReader> table = {
        {"cables", readCables},
        {"converter", readConverter},
        {"echo", readEcho},
        {"noise", readNoise},
        {"shutter", readShutter},
        {"stop", readStop},
        {"unplug", readUnplug},
    };
    return table;
}

// The UIDs of every device described so far, of every kind.
std::vector<uint32_t> deviceUids(const SimConfig& config)
{
    std::vector<uint32_t> uids;
    for (const SimShutterConfig& s : config.shutters) {
        uids.push_back(s.uid);
    }
    for (const SimConverterConfig& c : config.converters) {
        uids.push_back(c.device.uid);
    }
    return uids;
}

// The text with every byte that a terminal would not show (a NUL cuts a
// message short) written as \xHH.
std::string printable(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL are escaped: a tab becomes "\x09".
        if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

// Two devices with one UID would answer as one and share one firmware file.
std::string sim_duplicateUid(const SimConfig& config)
{
    std::vector<uint32_t> uids = deviceUids(config);
    // Sorting puts equal UIDs side by side for adjacent_find, so the smallest repeated UID is the
    // one named.
    std::sort(uids.begin(), uids.end());
    const auto twice = std::adjacent_find(uids.begin(), uids.end());
    if (twice == uids.end()) {
        return "";
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(*twice));
    return std::string("uid ") + hex + " is given to another device already";
}

std::string sim_readOptions(const SimWords& args, const SimWords& keys, std::map<std::string, std::string>& options)
{
    for (const std::string& word : args) {
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq);
        bool known = false;
        for (const std::string& k : keys) {
            known = known || k == key;
        }
        // A word with no '=' is refused as unknown, even when it equals a key.
        if (eq == std::string::npos || !known) {
            return "unknown option '" + word + "'";
        }
        if (options.count(key)) {
            return "option '" + key + "' given twice";
        }
        // The value is everything after the first '=' and may be empty: "addr=" stores "", which
        // the number reader then refuses.
        options[key] = word.substr(eq + 1);
    }
    return "";
}

SimWords sim_splitWords(const std::string& line)
{
    // Everything from the first '#' is dropped, and the rest is split on whitespace.
    std::istringstream in(line.substr(0, line.find('#')));
    Words words;
    std::string w;
    while (in >> w) {
        words.push_back(w);
    }
    return words;
}

bool sim_readNumber(const std::string& text, int base, uint64_t max, uint64_t& value)
{
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    // from_chars takes no sign, leading space or "0x" prefix. In base 16, "0x10" stops after "0",
    // so next is not end and the read fails; a number too large for uint64_t gives an error.
    auto [next, err] = std::from_chars(text.data(), end, value, base);
    return err == std::errc() && next == end && value <= max;
}

std::string sim_readDevice(const std::string& kind, const SimWords& words, SimConfig& config)
{
    if (kind == "shutter") {
        return readShutter(words, config);
    }
    return kind == "converter" ? readConverter(words, config) : "unknown device kind '" + kind + "'";
}

std::string sim_lineError(const std::string& name, int line, const std::string& wrong)
{
    return printable(name + ":" + std::to_string(line) + ": " + wrong);
}

bool sim_readLines(const std::string& text, const std::string& name,
                   const std::function<std::string(SimWords& words)>& readLine, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    // Every line is counted, blank and comment-only ones included, so an error names the line as
    // it stands in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        Words words = sim_splitWords(line);
        if (words.empty()) {
            continue;
        }
        // The first line that fails ends the reading, and error is set only then.
        if (const std::string wrong = readLine(words); !wrong.empty()) {
            error = sim_lineError(name, number, wrong);
            return false;
        }
    }
    return true;
}

SimConfig sim_defaultConfig()
{
    SimConfig config;
    // UIDs 00000101 to 00000103 at DMX addresses 1 to 3.
    for (int i = 1; i <= 3; ++i) {
        SimShutterConfig s;
        s.uid = 0x100 + static_cast<uint32_t>(i);
        s.addr = i;
        config.shutters.push_back(s);
    }
    return config;
}

bool sim_parseConfig(const std::string& text, const std::string& name, SimConfig& out, std::string& error)
{
    SimConfig config;
    const auto readLine = [&config](Words& words) -> std::string {
        auto found = directives().find(words[0]);
        if (found == directives().end()) {
            return "unknown directive '" + words[0] + "'";
        }
        // The directive's name is removed, so each reader sees only its own arguments.
        words.erase(words.begin());
        const std::string wrong = found->second(words, config);
        // The check runs after each directive, so the error names the line whose device repeats a
        // UID.
        return wrong.empty() ? sim_duplicateUid(config) : wrong;
    };
    if (!sim_readLines(text, name, readLine, error)) {
        return false;
    }
    // out is replaced only after every line reads, so a failed parse leaves it as it was.
    out = config;
    return true;
}
