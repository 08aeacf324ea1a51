/*
 * Parses the address-list and level entry texts and builds the sentence naming the addresses a
 * level missed, shortened to fit a given size.
 */
#include "gui/send_text.h"

#include <cstdlib>

static bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int sendText_level(const char* text)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // With no digits consumed there is no number and the result is -1; an out-of-range number
    // gives 0, so "300" gives 0 and "abc" gives -1.
    if (end == text) {
        return -1;
    }
    return value >= 0 && value <= 255 ? static_cast<int>(value) : 0;
}

// The address of the run of digits at *p, moving *p past it.
static int readAddress(const char** p)
{
    long value = 0;
    for (; isDigit(**p); ++*p) {
        // Digits stop adding once the value passes 512, which keeps long runs from overflowing
        // while still marking them invalid; e.g. "99999" stops at 999 and gives -1.
        if (value <= 512) {
            value = value * 10 + (**p - '0');
        }
    }
    return value >= 1 && value <= 512 ? static_cast<int>(value) : -1;
}

int sendText_addresses(const char* text, int* addresses, int capacity)
{
    int count = 0;
    for (const char* p = text; *p;) {
        if (!isDigit(*p)) {
            ++p;
            continue;
        }
        int address = readAddress(&p);
        // Numbers past capacity are counted but not stored; any non-digit separates numbers, so
        // "1,5;12" gives 1, 5 and 12.
        if (count < capacity) {
            addresses[count] = address;
        }
        ++count;
    }
    return count;
}

static std::string addressName(int address)
{
    return address == -1 ? "all shutters" : std::to_string(address);
}

// The sentence with the first `listed` addresses named and the rest counted.
static std::string notSentText(int level, const int* addresses, int count, int listed)
{
    std::string text = "level " + std::to_string(level) + " did not go out to ";
    for (int i = 0; i < listed; ++i) {
        text += (i > 0 ? ", " : "") + addressName(addresses[i]);
    }
    if (listed < count) {
        text += (listed > 0 ? " and " : "") + std::to_string(count - listed) + (listed > 0 ? " more" : " addresses");
    }
    return text + ".";
}

std::string sendText_notSent(size_t size, int level, const int* addresses, int count)
{
    // Names one address fewer each round until the text fits below size; e.g. level 0 to 1, 5 and
    // 12 goes from "...to 1, 5, 12." to "...to 1, 5 and 1 more." and finally to "...to 3
    // addresses.". The result is empty when even that does not fit.
    for (int listed = count; listed >= 0; --listed) {
        std::string text = notSentText(level, addresses, count, listed);
        if (text.size() < size) {
            return text;
        }
    }
    return "";
}
