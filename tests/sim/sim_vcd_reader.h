// Reads back a one-wire Value Change Dump and decodes it as a UART at 8N2,
// as a logic-analyser tool would, for the tests of the simulated line.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The value changes: (time in the dump's units, level), starting with the
// initial value at time 0. Empty when the dump is not one wire '!'.
inline std::vector<std::pair<int64_t, int>> simVcdChanges(const std::string& text)
{
    std::vector<std::pair<int64_t, int>> changes;
    std::istringstream in(text);
    std::string word;
    int64_t now = 0;
    while (in >> word) {
        if (word[0] == '#') {
            now = std::stoll(word.substr(1));
        } else if (word == "0!" || word == "1!") {
            changes.emplace_back(now, word[0] - '0');
        }
    }
    return changes;
}

// Bytes decoded at bitUs microseconds per bit, sampling each bit in its middle;
// a character whose stop bits are not high is skipped (a break, or another rate).
inline std::vector<uint8_t> simVcdDecode(const std::vector<std::pair<int64_t, int>>& changes, int64_t bitUs)
{
    auto levelAt = [&](double t) {
        int level = 1;
        for (const auto& c : changes) {
            if (c.first > t) {
                break;
            }
            level = c.second;
        }
        return level;
    };
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (changes[i].second != 0 || (i > 0 && changes[i - 1].second == 0)) {
            continue;  // not a falling edge
        }
        const double start = static_cast<double>(changes[i].first);
        int value = 0;
        for (int k = 1; k <= 8; ++k) {
            value |= levelAt(start + (k + 0.5) * bitUs) << (k - 1);
        }
        if (levelAt(start + 9.5 * bitUs) && levelAt(start + 10.5 * bitUs)) {
            bytes.push_back(static_cast<uint8_t>(value));
            while (i + 1 < changes.size() && changes[i + 1].first < start + 10 * bitUs) {
                ++i;  // edges inside this character
            }
        }
    }
    return bytes;
}
