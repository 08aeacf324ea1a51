// The frames the controller sent, read back from the simulated line's log
// ("T TX break=B mab=M n=N HH ...").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LoggedFrame {
    double t = 0;  // seconds on the line's clock
    int breakUs = 0;
    int mabUs = 0;
    std::vector<uint8_t> bytes;
    std::string text;  // "n=N HH ...", as logged
};

// Reads one log line; false for any line that is not a frame behind a break.
bool readTxFrame(const std::string& line, LoggedFrame& frame);
// The frames among the log lines, in order.
std::vector<LoggedFrame> txFramesOf(const std::vector<std::string>& lines);
// Whether bytes begins with head.
bool startsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& head);
