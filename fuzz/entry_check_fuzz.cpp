// The numeric entry check against a plain statement of its rules: an empty
// text is accepted; one number: digits only, within min..max; a list: digits,
// spaces and commas, every run of digits within min..max, and the leading
// value (the number at the start after any spaces, else 0) within min..max.
// A run of digits too long for a 32-bit int is out of range.
//
// Input: min (4 bytes), max (4 bytes), list mode (1 byte), then the text (cut
// at a NUL byte, at most 255 characters as the entries allow).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs/event_text.h"

namespace {

// The value of a run of digits, or a value beyond every int32 when it has
// more than ten significant digits.
long long runValue(const std::string& digits)
{
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return 0;
    }
    return digits.size() - first > 10 ? (1LL << 40) : std::stoll(digits.substr(first));
}

bool inRange(long long v, int32_t min, int32_t max) { return v >= min && v <= max && v <= INT32_MAX; }

bool expected(const std::string& text, int32_t min, int32_t max, bool list)
{
    if (text.empty()) {
        return true;
    }
    const char* allowed = list ? "0123456789 ," : "0123456789";
    if (text.find_first_not_of(allowed) != std::string::npos) {
        return false;
    }
    size_t at = 0;
    while ((at = text.find_first_of("0123456789", at)) != std::string::npos) {
        const size_t end = std::min(text.find_first_not_of("0123456789", at), text.size());
        if (!inRange(runValue(text.substr(at, end - at)), min, max)) {
            return false;
        }
        at = end;
    }
    if (!list) {
        return true;
    }
    const size_t lead = text.find_first_not_of(' ');
    const bool digitLeads = lead != std::string::npos && text[lead] >= '0' && text[lead] <= '9';
    return digitLeads || inRange(0, min, max);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9) {
        return 0;
    }
    int32_t min;
    int32_t max;
    std::memcpy(&min, data, 4);
    std::memcpy(&max, data + 4, 4);
    const int32_t listMode = data[8] & 1 ? data[8] : 0;
    std::string text(reinterpret_cast<const char*>(data + 9), size - 9);
    text = text.substr(0, std::min<size_t>(text.find('\0'), ENTRY_TEXT_SIZE - 1));
    if (entryTextAccepted(text.c_str(), min, max, listMode) != expected(text, min, max, listMode != 0)) {
        std::abort();
    }
    return 0;
}
