/*
 * Turns the command-line words into a ServiceRequest and prints the usage, version and usage-error
 * texts. service_parse first takes out the global options wherever they appear, then passes the
 * remaining words to readCommand, which dispatches on the first word to a reader for that
 * command's arguments. Each reader takes words through Words, checks every number and UID as it
 * goes, and throws Refused at the first bad word. service_parse catches that once and returns its
 * text as the error, along with any command name recognised so far.
 */
#include "service/service_cli.h"

#include <algorithm>
#include <charconv>
#include <map>

#ifndef OBSCURON_VERSION_TEXT
#define OBSCURON_VERSION_TEXT "1.1"
#endif

namespace {

constexpr int LEVEL_MAX = SERVICE_LEVEL_MAX;
constexpr int FADE_CODE_MAX = SERVICE_FADE_CODE_MAX;
// List entries are numbered 0..63, as the usage text states.
constexpr int ENTRY_MAX = 63;
constexpr int SHORT_MAX = SERVICE_SHORT_MAX;
constexpr int DMX_MIN = SERVICE_DMX_MIN;
constexpr int DMX_MAX = SERVICE_DMX_MAX;
constexpr int BYTE_MAX = SERVICE_BYTE_MAX;
constexpr uint32_t UID_TOP_BIT = 0x80000000u;

// Thrown by the checks below and caught once by service_parse.
struct Refused {
    std::string text;
};

// Never returns. Code after a call to refuse runs only for accepted input.
[[noreturn]] void refuse(const std::string& text)
{
    throw Refused{text};
}

int numberOrRefuse(const std::string& text, int min, int max, const std::string& what)
{
    if (auto n = service_readNumber(text, min, max)) {
        return *n;
    }
    // refuse always throws, so control never reaches the end of this non-void function.
    refuse(what + " '" + text + "' is not a number from " + std::to_string(min) + " to " + std::to_string(max));
}

// 1 to 8 hexadecimal digits, whatever number they make.
std::optional<uint32_t> hexDigits(const std::string& text)
{
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    // Base 16 accepts digits in either case but no 0x prefix, no sign and no spaces. Because ptr
    // must reach end, '12g' is refused. The 8-character limit also refuses '000000001', which
    // from_chars alone would read as 1.
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 16);
    if (text.empty() || text.size() > 8 || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

uint32_t uidOrRefuse(const std::string& text, bool all)
{
    const std::optional<uint32_t> uid = hexDigits(text);
    if (!uid) {
        refuse("UID '" + text + "' is not 1 to 8 hexadecimal digits");
    }
    // UID 0 is always refused, and FFFFFFFF is refused unless all is set; only readDali passes
    // all, for search and randomize.
    if (*uid == 0) {
        refuse("UID 0 names no device");
    }
    if (*uid == SERVICE_UID_ALL && !all) {
        refuse("UID FFFFFFFF addresses every device; only 'dali FFFFFFFF search' and 'dali FFFFFFFF randomize' take it");
    }
    return *uid;
}

// "NAME=VALUE" split at the first '='; false when there is none.
bool splitItem(const std::string& word, std::string& name, std::string& value)
{
    // Only the first '=' splits the word, so 'a=b=c' gives name 'a' and value 'b=c', which a
    // numeric item then refuses.
    const size_t eq = word.find('=');
    if (eq == std::string::npos) {
        return false;
    }
    name = word.substr(0, eq);
    value = word.substr(eq + 1);
    return true;
}

// "A,B" (or "A/B" when sep is '/') as two numbers within min..max.
void readPair(const std::string& text, char sep, int min, int max, const std::string& what, std::optional<int>& a,
              std::optional<int>& b)
{
    // The text is split at the first separator, so '1,2,3' gives A = 1 and B = '2,3', which
    // numberOrRefuse refuses. Both halves are checked against the same range.
    const size_t at = text.find(sep);
    if (at == std::string::npos) {
        refuse(what + " '" + text + "' needs two numbers: A" + sep + "B");
    }
    a = numberOrRefuse(text.substr(0, at), min, max, what);
    b = numberOrRefuse(text.substr(at + 1), min, max, what);
}

// The words of one command, taken from the front.
class Words {
public:
    explicit Words(std::vector<std::string> words) : words_(std::move(words)) {}
    // at_ only ever grows, so once every word has been taken, empty stays true.
    bool empty() const { return at_ >= words_.size(); }
    const std::string& next(const char* what)
    {
        if (empty()) {
            refuse(std::string("missing ") + what);
        }
        return words_[at_++];
    }
    std::vector<std::string> rest()
    {
        // rest hands over all the remaining words and moves the cursor to the end, so a later
        // end() accepts.
        std::vector<std::string> r(words_.begin() + static_cast<long>(at_), words_.end());
        at_ = words_.size();
        return r;
    }
    void end()
    {
        if (!empty()) {
            refuse("unexpected word '" + words_[at_] + "'");
        }
    }

private:
    std::vector<std::string> words_;
    size_t at_ = 0;
};

// Items may repeat, and a later item overwrites the earlier value. Each item sets only its own
// optional field, so SetupChange::any can tell whether anything was given.
void readSetupItems(const std::vector<std::string>& items, SetupChange& s)
{
    for (const std::string& word : items) {
        std::string name, value;
        if (!splitItem(word, name, value)) {
            refuse("setup item '" + word + "' is not NAME=VALUE");
        }
        if (name == "addr") {
            s.addr = numberOrRefuse(value, DMX_MIN, DMX_MAX, "DMX address");
        } else if (name == "loss") {
            s.loss = numberOrRefuse(value, 0, BYTE_MAX, "loss");
        } else if (name == "display") {
            readPair(value, ',', 0, BYTE_MAX, "display", s.display[0], s.display[1]);
        } else if (name == "limit") {
            readPair(value, ',', 0, BYTE_MAX, "limit", s.limit[0], s.limit[1]);
        } else if (name == "patch-enable") {
            s.patchEnable = numberOrRefuse(value, 0, 1, "patch-enable");
        } else {
            refuse("unknown setup item '" + name + "' (addr, loss, display, limit, patch-enable)");
        }
    }
}

void readParamItems(const std::vector<std::string>& items, ParamChange& p)
{
    // A power-on or failure level may also be 255, the DALI "mask": the lamp
    // keeps the level it has.
    struct Level {
        // Points to the ParamChange field that the name sets, so one lookup serves all four
        // levels.
        std::optional<int> ParamChange::*member;
        int max;
    };
    const std::map<std::string, Level> levels = {{"max", {&ParamChange::max, LEVEL_MAX}},
                                                 {"min", {&ParamChange::min, LEVEL_MAX}},
                                                 {"on", {&ParamChange::on, BYTE_MAX}},
                                                 {"fail", {&ParamChange::fail, BYTE_MAX}}};
    for (const std::string& word : items) {
        std::string name, value;
        if (!splitItem(word, name, value)) {
            refuse("parameter '" + word + "' is not NAME=VALUE");
        }
        auto level = levels.find(name);
        if (level != levels.end()) {
            // max and min allow 0..LEVEL_MAX; on and fail allow up to BYTE_MAX, so that 255 fits.
            p.*(level->second.member) = numberOrRefuse(value, 0, level->second.max, "level " + name);
        } else if (name == "fade") {
            // fade=T/R fills fadeTime and fadeRate together, each a code from 0 to FADE_CODE_MAX.
            readPair(value, '/', 0, FADE_CODE_MAX, "fade code", p.fadeTime, p.fadeRate);
        } else {
            refuse("unknown parameter '" + name + "' (max, min, on, fail, fade)");
        }
    }
}

void readPatchItems(const std::vector<std::string>& items, std::vector<PatchChange>& patch)
{
    for (const std::string& word : items) {
        std::string shortText, dmxText;
        if (!splitItem(word, shortText, dmxText)) {
            refuse("patch element '" + word + "' is not SHORT=DMX");
        }
        // Elements are kept in the order given, duplicates included. The DMX range starts at 0,
        // not DMX_MIN, because 0 clears an element.
        patch.push_back({numberOrRefuse(shortText, 0, SHORT_MAX, "short address"),
                         numberOrRefuse(dmxText, 0, DMX_MAX, "DMX address")});
    }
}

bool oneOf(const std::string& word, std::initializer_list<const char*> words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

// patch UID fill START, or patch UID [SHORT=DMX ...]
void readPatch(Words& w, ServiceRequest& r)
{
    r.uid = uidOrRefuse(w.next("UID"), false);
    std::vector<std::string> items = w.rest();
    // 'fill' is recognised only as the first word after the UID, and exactly one START must follow
    // it. Any other words are read as SHORT=DMX elements, and an empty list leaves the patch
    // unchanged, which asks only to show it.
    if (!items.empty() && items.front() == "fill") {
        if (items.size() < 2) {
            refuse("missing START");
        }
        if (items.size() > 2) {
            refuse("unexpected word '" + items[2] + "'");
        }
        r.fillStart = numberOrRefuse(items[1], DMX_MIN, DMX_MAX, "DMX address");
        return;
    }
    readPatchItems(items, r.patch);
}

void readDali(Words& w, ServiceRequest& r, std::string& named)
{
    // The UID text is read before the action but checked after it, because whether FFFFFFFF is
    // allowed depends on the action.
    const std::string uidText = w.next("UID");
    const std::string action = w.next("a DALI action (list, search, randomize, short, param)");
    // named is widened only for a known action; for an unknown one it stays 'dali', as readCommand
    // set it.
    if (oneOf(action, {"list", "search", "randomize", "short", "param"})) {
        named = "dali " + action;
    }
    const bool toAll = action == "search" || action == "randomize";
    r.uid = uidOrRefuse(uidText, toAll);
    if (action == "list") {
        r.dali = DaliAction::List;
    } else if (action == "search") {
        r.dali = DaliAction::Search;
    } else if (action == "randomize") {
        r.dali = DaliAction::Randomize;
    } else if (action == "short") {
        const std::string entry = w.next("ENTRY or all");
        if (entry == "all") {
            r.dali = DaliAction::ShortAll;
            // FIRST may be left out; it then defaults to 0.
            r.shortAddr = w.empty() ? 0 : numberOrRefuse(w.next("FIRST"), 0, SHORT_MAX, "short address");
        } else {
            r.dali = DaliAction::Short;
            r.entry = numberOrRefuse(entry, 0, ENTRY_MAX, "entry");
            r.shortAddr = numberOrRefuse(w.next("ADDR"), 0, SHORT_MAX, "short address");
        }
    } else if (action == "param") {
        r.dali = DaliAction::Param;
        const std::string target = w.next("ENTRY, all or network");
        if (target == "all") {
            r.target = ParamTarget::All;
        } else if (target == "network") {
            r.target = ParamTarget::Network;
        } else {
            r.target = ParamTarget::Entry;
            r.entry = numberOrRefuse(target, 0, ENTRY_MAX, "entry");
        }
        readParamItems(w.rest(), r.param);
        // A write to all lamps or to the network needs all six values, while a single entry takes
        // any non-empty subset. The completeness check runs first, so an all-write with no values
        // gets the 'needs every parameter' message.
        if (r.target != ParamTarget::Entry && !r.param.complete()) {
            refuse("a write to all lamps needs every parameter: max=A min=B on=C fail=D fade=T/R");
        }
        if (r.param.none()) {
            refuse("no parameter given (max=A min=B on=C fail=D fade=T/R)");
        }
    } else {
        refuse("unknown DALI action '" + action + "' (list, search, randomize, short, param)");
    }
    // Refuses any word left over, such as a word after 'list'.
    w.end();
}

void readUidCommand(Words& w, ServiceRequest& r)
{
    r.uid = uidOrRefuse(w.next("UID"), false);
    if (!w.empty()) {
        const std::string text = w.next("NEW");
        const uint32_t made = uidOrRefuse(text, false);
        // The new UID passes the same checks as any other UID and must also keep bit 31 clear.
        if (made & UID_TOP_BIT) {
            refuse("new UID " + text +
                   " has its top bit set: the thorough discovery (the controller's window, --thorough) could never "
                   "find it");
        }
        r.newUid = made;
    }
    w.end();
}

// FILE [UID ...]; restore also FILE --as NEW OLD.
void readLineFileCommand(Words& w, ServiceRequest& r)
{
    r.file = w.next("FILE");
    if (r.file.empty()) {
        refuse("FILE is empty");
    }
    std::vector<std::string> rest = w.rest();
    // '--as' is recognised only for restore and only as the first word after FILE. For save or
    // check it is read as a UID and refused as not hexadecimal.
    if (r.command == ServiceCommand::Restore && !rest.empty() && rest.front() == "--as") {
        // Exactly NEW and OLD must follow, in that order: uid is the replacement device and
        // replaced is the device of FILE.
        if (rest.size() != 3) {
            refuse("--as needs two UIDs: the new device, then the one of FILE it replaces");
        }
        r.uid = uidOrRefuse(rest[1], false);
        r.replaced = uidOrRefuse(rest[2], false);
        return;
    }
    for (const std::string& uid : rest) {
        r.uids.push_back(uidOrRefuse(uid, false));
    }
}

// named: the command as far as the words name it, also when they are refused.
void readCommand(Words& w, ServiceRequest& r, std::string& named)
{
    // named is set before any argument is read, so an error in the arguments still carries the
    // command's name.
    const std::string name = w.next("command");
    if (oneOf(name, {"discover", "window", "setup", "identify", "uid", "dali", "patch", "save", "check", "restore"})) {
        named = name;
    }
    if (name == "discover") {
        r.command = ServiceCommand::Discover;
    } else if (name == "window") {
        r.command = ServiceCommand::Window;
    } else if (name == "setup") {
        r.command = ServiceCommand::Setup;
        r.uid = uidOrRefuse(w.next("UID"), false);
        readSetupItems(w.rest(), r.setup);
    } else if (name == "identify") {
        r.command = ServiceCommand::Identify;
        r.uid = uidOrRefuse(w.next("UID"), false);
    } else if (name == "uid") {
        r.command = ServiceCommand::Uid;
        readUidCommand(w, r);
    } else if (name == "dali") {
        r.command = ServiceCommand::Dali;
        readDali(w, r, named);
    } else if (name == "patch") {
        r.command = ServiceCommand::Patch;
        readPatch(w, r);
    } else if (name == "save" || name == "check" || name == "restore") {
        // These three commands share the FILE [UID ...] argument form and the same reader.
        r.command = name == "save" ? ServiceCommand::Save
                    : name == "check" ? ServiceCommand::Check
                                      : ServiceCommand::Restore;
        readLineFileCommand(w, r);
    } else {
        refuse("unknown command '" + name + "'");
    }
    // Commands with no arguments, such as discover, refuse any extra word here; calling end a
    // second time after a reader has already called it has no further effect.
    w.end();
}

// Takes the global options out of words; the rest is the command.
std::vector<std::string> readOptions(const std::vector<std::string>& words, ServiceRequest& r, bool& help,
                                     bool& version)
{
    std::vector<std::string> rest;
    // Options are recognised anywhere on the line, before or after the command words. An option
    // that takes a value consumes the next word even when that word looks like an option.
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--json") {
            r.json = true;
        } else if (w == "--verbose") {
            r.verbose = true;
        } else if (w == "--thorough") {
            r.thorough = true;
        } else if (w == "--force") {
            r.force = true;
        } else if (w == "--as") {
            // --as stays among the command words, because only restore's reader gives it a
            // meaning.
            rest.push_back(w);  // a word of restore
        } else if (w == "--line") {
            if (i + 1 >= words.size()) {
                refuse("--line needs a FILE that save wrote");
            }
            r.lineFile = words[++i];
        } else if (w == "--help" || w == "-h") {
            help = true;
        } else if (w == "--version") {
            version = true;
        } else if (w == "--cable") {
            if (i + 1 >= words.size()) {
                refuse("--cable needs a cable number");
            }
            r.cable = numberOrRefuse(words[++i], 0, SERVICE_CABLE_MAX, "cable");
        } else if (w.rfind("--", 0) == 0) {
            refuse("unknown option '" + w + "'");
        } else {
            rest.push_back(w);
        }
    }
    return rest;
}

}  // namespace

bool SetupChange::any() const
{
    // readPair sets the first element of each pair before the second, so the first element alone
    // shows whether the item was given.
    return addr || loss || display[0] || limit[0] || patchEnable;
}

bool ParamChange::complete() const
{
    // fade counts as given only when both of its codes are present.
    return max && min && on && fail && fadeTime && fadeRate;
}

bool ParamChange::none() const
{
    return !max && !min && !on && !fail && !fadeTime && !fadeRate;
}

std::optional<int> service_readNumber(const std::string& text, int min, int max)
{
    int n = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, n);
    // Decimal only, with no '+' and no spaces, and the whole text must be the number: '12a' and
    // the empty string are refused, as is any value outside min..max or beyond the range of int.
    if (text.empty() || ec != std::errc() || ptr != end || n < min || n > max) {
        return std::nullopt;
    }
    return n;
}

ParsedCommandLine service_parse(const std::vector<std::string>& words)
{
    ParsedCommandLine parsed;
    ServiceRequest& r = parsed.request;
    // This is found apart from the parsing, so parsed.json is set even when readOptions refuses
    // partway through.
    parsed.json = std::find(words.begin(), words.end(), "--json") != words.end();
    try {
        bool help = false, version = false;
        Words w(readOptions(words, r, help, version));
        // --help takes precedence over --version, and both skip the command words entirely, so
        // '--help bogus' is not refused.
        if (help) {
            r.command = ServiceCommand::Help;
        } else if (version) {
            r.command = ServiceCommand::Version;
        } else {
            readCommand(w, r, parsed.command);
        }
    } catch (const Refused& refused) {
        // On refusal, the request keeps the fields set before the throw, and error carries the
        // text.
        parsed.error = refused.text;
    }
    return parsed;
}

void service_version(FILE* to)
{
    // OBSCURON_VERSION_TEXT can be defined at build time; otherwise the default above applies.
    std::fprintf(to, "obscuron-service %s\n", OBSCURON_VERSION_TEXT);
}

void service_usageError(FILE* to, const std::string& error)
{
    std::fprintf(to, "obscuron-service: %s\nTry 'obscuron-service --help'.\n", error.c_str());
}

void service_usage(FILE* to)
{
    // The ranges printed here are literal text, kept apart from the constants the readers check
    // against.
    std::fputs(
        "Usage: obscuron-service [--cable N] [--json] [--verbose] [--thorough] [--force] [--line FILE] COMMAND\n"
        "\n"
        "Commands (UIDs in hexadecimal, 1 to 8 digits, as the program prints them):\n"
        "  discover                       find the devices on the line, then read each one's setup\n"
        "  setup UID                      read and print the setup of a device\n"
        "  setup UID ITEM=VALUE ...       write the given items, read them back and print them;\n"
        "                                 items: addr=1..512 loss=0..255 display=A,B limit=A,B\n"
        "                                 (bytes 0..255) patch-enable=0|1\n"
        "  identify UID                   make the device show itself\n"
        "  uid UID [NEW]                  give the device the UID NEW, or one made from the date and time;\n"
        "                                 a UID a device on the line answers to is never given\n"
        "  dali UID list                  the converter's DALI lamps with their parameters\n"
        "  dali UID search|randomize      search the DALI bus (randomize: new long addresses first),\n"
        "                                 then list; UID FFFFFFFF: every converter, no list\n"
        "  dali UID short ENTRY ADDR      list entry ENTRY (0..63) takes DALI short address ADDR (0..63)\n"
        "  dali UID short all [FIRST]     every lamp, in list order, takes short addresses FIRST,\n"
        "                                 FIRST+1, ... (default 0); lamps past 63 are named, not addressed\n"
        "  dali UID param ENTRY|all|network max=A min=B on=C fail=D fade=T/R\n"
        "                                 write DALI parameters (max and min 0..254, on and fail 0..255,\n"
        "                                 255 the DALI mask; fade codes 0..15) to one entry, to every lamp\n"
        "                                 of the converter, or to every lamp of every converter on the\n"
        "                                 line; all and network need every value\n"
        "  patch UID [SHORT=DMX ...]      show the DMX-to-DALI patch, or set short addresses (0..63)\n"
        "                                 to DMX addresses (1..512, 0 clears the element) and write all 64\n"
        "  patch UID fill START           the short address S of each lamp follows DMX address START+S\n"
        "  save FILE [UID ...]            write the line's configuration (every device a discovery finds,\n"
        "                                 or those named) into FILE: setup, patch and lamps\n"
        "  check FILE [UID ...]           read the line the same way and print each difference from FILE\n"
        "                                 as 'UID: what: saved -> now'\n"
        "  restore FILE [UID ...]         write FILE's settings back to its devices (or those named)\n"
        "  restore FILE --as NEW OLD      give the replacement device NEW everything OLD had in FILE\n"
        "  window                         the device window\n"
        "\n"
        "Options:\n"
        "  --cable N    use cable N (0..4) of the attached cables, default 0\n"
        "  --json       print one JSON document on standard output\n"
        "  --verbose    show the library's diagnostic lines on standard error\n"
        "  --thorough   discover with the thorough search (every compare of up to five tries,\n"
        "               as the controller's own window does) instead of the quick one\n"
        "  --force      write what the conflict checks refuse (two lamps of a converter on one short\n"
        "               address; DALI levels out of order or below the lamp's physical minimum)\n"
        "  --line FILE  a saved line: overlaps of DMX footprints with its devices are also warned of\n"
        "  --help       this text      --version  the program's version\n"
        "\n"
        "Exit status: 0 every addressed device answered; 1 usage error, a value out of range or a\n"
        "conflict (nothing was sent, or nothing was changed); 2 a device did not answer, no cable, or\n"
        "the cable failed; 3 a write was answered but the device reads back other values (or does\n"
        "not report an item given), or check found the line differing from FILE; 129, 130, 143\n"
        "stopped by SIGHUP, SIGINT or SIGTERM.\n",
        to);
}
