// The option scan and checks on arbitrary command lines. The exit status and
// the settings must follow the rules: a usage request gives 0 and the usage
// text; an accepted command line has every setting in its range; a refused
// one gives 1 and one "Error: ..." line naming a number that is out of its
// range, as it was typed (0 for text that is no number).
//
// Input: the words of the command line, separated by NUL bytes (at most 32).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main_entry.h"

namespace {

bool within(const CliNumber& n, long long low, long long high) { return n.value >= low && n.value <= high; }

// Compares two decimal numbers given as text ("-" then digits without
// leading zeros, or "0"): -1, 0 or 1.
int compareDecimal(const std::string& a, const std::string& b)
{
    const bool negA = a[0] == '-';
    const bool negB = b[0] == '-';
    if (negA != negB) {
        return negA ? -1 : 1;
    }
    const std::string da = negA ? a.substr(1) : a;
    const std::string db = negB ? b.substr(1) : b;
    int c = da.size() != db.size() ? (da.size() < db.size() ? -1 : 1) : da.compare(db) < 0 ? -1 : da == db ? 0 : 1;
    return negA ? -c : c;
}

bool wellFormedNumber(const std::string& t)
{
    const size_t first = t[0] == '-' ? 1 : 0;
    if (t.size() <= first || (t.size() > first + 1 && t[first] == '0') || t == "-0") {
        return false;
    }
    for (size_t i = first; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') {
            return false;
        }
    }
    return true;
}

// The one error line: its number must be out of the range it names and be
// what the user typed (found in one of the words, or the "-1" of a value
// never given).
void checkError(const std::string& err, const std::vector<std::string>& words)
{
    static const struct {
        const char* name;
        const char* low;
        const char* high;
    } rules[] = {{"Address", "1", "512"}, {"Value", "0", "255"}, {"Device", "0", "4"}, {"Length", "1", "512"}};
    for (const auto& r : rules) {
        const std::string head = std::string("Error: ") + r.name + " ";
        const std::string tail = std::string(" out of range (") + r.low + "-" + r.high + ")\n";
        if (err.rfind(head, 0) != 0 || err.size() < head.size() + tail.size() ||
            err.compare(err.size() - tail.size(), tail.size(), tail) != 0) {
            continue;
        }
        const std::string number = err.substr(head.size(), err.size() - head.size() - tail.size());
        if (!wellFormedNumber(number) || (compareDecimal(number, r.low) >= 0 && compareDecimal(number, r.high) <= 0)) {
            std::abort();  // the number shown is in range, or no number
        }
        const std::string digits = number[0] == '-' ? number.substr(1) : number;
        // Text that is no number counts as 0; a value never given as -1.
        bool typed = number == "0" || (number == "-1" && std::string(r.name) == "Value");
        for (const std::string& w : words) {
            typed = typed || w.find(digits) != std::string::npos;
        }
        if (!typed) {
            std::abort();  // a number the user did not type
        }
        return;
    }
    std::abort();  // not one of the error lines
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words = {"obscuron"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < 33; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (words.size() < 33) {
        words.push_back(word);
    }
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    const CliSettings s = cli_scanOptions(argc, argv.data());
    if (s.listNow) {
        return 0;  // the cable list comes next; nothing is checked
    }
    for (const CliNumber* n : {&s.address, &s.value, &s.deviceIndex, &s.length}) {
        if (!within(*n, -CLI_NUMBER_BOUND, CLI_NUMBER_BOUND)) {
            std::abort();
        }
    }
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0;
    size_t errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    const int status = cli_checkSettings(s, argv[0], out, err);
    std::fclose(out);
    std::fclose(err);
    const std::string printed(outText, outSize);
    const std::string error(errText, errSize);
    std::free(outText);
    std::free(errText);

    if (status == 0) {
        if (!s.usage || printed.rfind("  obscuron\n  ver. 01.01\n", 0) != 0 || !error.empty()) {
            std::abort();
        }
    } else if (status == 1) {
        if (s.usage || !printed.empty()) {
            std::abort();
        }
        checkError(error, words);
    } else if (status == -1) {
        const bool valueChecked = !s.firmwareFile && s.noWindow;
        if (s.usage || !printed.empty() || !error.empty() ||
            !(s.address.value == CLI_NOT_GIVEN || within(s.address, 1, 512)) ||
            (valueChecked && !within(s.value, 0, 255)) || !within(s.deviceIndex, 0, 4) ||
            (s.lengthGiven && !within(s.length, 1, 512))) {
            std::abort();
        }
    } else {
        std::abort();
    }
    return 0;
}
