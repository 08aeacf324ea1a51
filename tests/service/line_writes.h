// The writes among the frames the controller put on the simulated line, read
// from the line log: setup and patch writes (command 1 with items), DALI short
// address writes (operation 4 with two arguments) and DALI parameter writes
// (operation 6).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/line_log.h"

struct SentWrites {
    int setup = 0;
    int shorts = 0;
    int params = 0;

    int all() const { return setup + shorts + params; }
};

inline SentWrites writesIn(const std::vector<std::string>& log)
{
    constexpr size_t HEADER = 19;
    SentWrites w;
    for (const LoggedFrame& f : txFramesOf(log)) {
        const std::vector<uint8_t>& b = f.bytes;
        if (!startsWith(b, {0x91, 0x5E, 0x3C, 0xFD}) || b.size() <= HEADER) {
            continue;
        }
        const std::vector<uint8_t> payload(b.begin() + HEADER, b.end());
        if (payload[0] == 1 && payload.size() > 1) {
            ++w.setup;
        } else if (startsWith(payload, {3, 0x30, 3, 4})) {
            ++w.shorts;
        } else if (startsWith(payload, {3, 0x30, 7, 6})) {
            ++w.params;
        }
    }
    return w;
}
