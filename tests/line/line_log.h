// The simulated line's log as the device tests read it: one entry per frame
// the controller sent ("TX n=N HH ...") and per answer or stray byte that
// arrived ("RX from=X n=N HH ..."), in the order they completed, without times.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "sim/sim_test_frames.h"
#include "support/line_log.h"

inline std::vector<std::string> lineEntries()
{
    std::vector<std::string> entries;
    LoggedFrame frame;
    for (const std::string& line : sim_lineLog()) {
        const size_t rx = line.find(" RX ");
        if (readTxFrame(line, frame)) {
            entries.push_back("TX " + frame.text);
        } else if (rx != std::string::npos) {
            entries.push_back(line.substr(rx + 1));
        }
    }
    return entries;
}

inline std::string txEntry(const std::vector<uint8_t>& frame)
{
    return "TX " + simLogText(frame);
}

inline std::string rxEntry(const std::string& from, const std::vector<uint8_t>& bytes)
{
    return "RX from=" + from + " " + simLogText(bytes);
}

// Whether want occurs in entries as a run of consecutive entries.
inline bool hasRun(const std::vector<std::string>& entries, const std::vector<std::string>& want)
{
    return std::search(entries.begin(), entries.end(), want.begin(), want.end()) != entries.end();
}
