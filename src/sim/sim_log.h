// The line log: one line per frame or group of bytes on the wire, in the
// order they complete.
//   T TX break=B mab=M n=N HH ...   a frame behind a break
//   T TX baud=R n=N HH ...          bytes at another baud rate, no break
//   T RX from=UID n=N HH ...        bytes a device sent
//   T RX from=noise n=1 HH          a stray byte (T: when it has arrived)
// T is the time the first byte started, seconds with six decimals on the
// line's clock; B and M are whole microseconds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "sim/sim_line.h"

std::string sim_formatTx(const SimTxGroup& group);
std::string sim_formatRx(uint32_t uid, int64_t start, const std::vector<uint8_t>& bytes);
std::string sim_formatNoise(int64_t at, uint8_t value);

// Lines kept in memory for the tests: the most recent ones.
constexpr size_t SIM_LOG_KEPT = 4096;

class SimLineLog {
public:
    SimLineLog() = default;
    SimLineLog(const SimLineLog&) = delete;
    SimLineLog& operator=(const SimLineLog&) = delete;
    ~SimLineLog() { close(); }

    // Appends to the file from now on; false when it cannot be opened.
    bool open(const std::string& path);
    void close();
    // Writes and flushes one line, and keeps it. The first line that cannot
    // be written (a full disk) is reported on standard error as
    // "PATH:LINE: cannot be written (REASON)"; the lines after it are still
    // tried and kept in memory.
    void add(const std::string& line);
    const std::deque<std::string>& lines() const { return lines_; }
    void forget() { lines_.clear(); }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    long long fileLines_ = 0;  // lines the file holds, for the error's LINE
    bool failed_ = false;
    std::deque<std::string> lines_;
};
