/*
 * Formats line events as log text and keeps the log. Each line is appended and flushed to the open
 * file and also held in memory, trimmed to the latest SIM_LOG_KEPT. open counts the file's
 * existing lines first, so a write error can name the failing line.
 */
#include "sim/sim_log.h"

#include <algorithm>

#include "platform/os_file.h"
#include "sim/sim_state.h"

static std::string seconds(int64_t ns)
{
    // Rounds to the nearest microsecond: 1234500 ns gives 1235 us and the text 0.001235.
    const long long us = (ns + 500) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", us / 1000000, us % 1000000);
    return text;
}

static long long micros(int64_t ns)
{
    return (ns + 500) / 1000;
}

static std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (uint8_t b : bytes) {
        // Each byte is a space and two uppercase hex digits, so no bytes give an empty string.
        text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

std::string sim_formatTx(const SimTxGroup& group)
{
    std::string head = seconds(group.start) + " TX ";
    if (group.frame) {
        head += "break=" + std::to_string(micros(group.breakNs)) + " mab=" + std::to_string(micros(group.mabNs));
    } else {
        head += "baud=" + std::to_string(group.baud);
    }
    return head + " n=" + std::to_string(group.bytes.size()) + hexBytes(group.bytes);
}

std::string sim_formatRx(uint32_t uid, int64_t start, const std::vector<uint8_t>& bytes)
{
    char from[16];
    std::snprintf(from, sizeof from, "%08X", static_cast<unsigned>(uid));
    return seconds(start) + " RX from=" + from + " n=" + std::to_string(bytes.size()) + hexBytes(bytes);
}

std::string sim_formatNoise(int64_t at, uint8_t value)
{
    return seconds(at) + " RX from=noise n=1" + hexBytes({value});
}

// The number of lines a regular file holds already (0 for anything else: a
// device such as /dev/full must not be read).
static long long linesIn(const std::string& path)
{
    std::string text;
    if (!sim_readWhole(path, text)) {
        return 0;
    }
    return std::count(text.begin(), text.end(), '\n');
}

bool SimLineLog::open(const std::string& path)
{
    close();
    fileLines_ = linesIn(path);
    file_ = std::fopen(path.c_str(), "a");
    path_ = path;
    // Reset so that the new file reports its own first failure.
    failed_ = false;
    return file_ != nullptr;
}

void SimLineLog::close()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void SimLineLog::add(const std::string& line)
{
    if (file_) {
        // Counted before writing, and even if the write fails, so the report names the line that
        // failed.
        ++fileLines_;
        const bool written = std::fputs(line.c_str(), file_) >= 0 && std::fputc('\n', file_) != EOF &&
                             std::fflush(file_) == 0;
        if (!written && !failed_) {
            std::fprintf(stderr, "%s:%lld: %s\n", path_.c_str(), fileLines_, os_failure("cannot be written").c_str());
            failed_ = true;
        }
        // Clearing the error flag lets the next line be tried afresh.
        std::clearerr(file_);
    }
    lines_.push_back(line);
    // Kept in memory whether or not a file is open.
    if (lines_.size() > SIM_LOG_KEPT) {
        lines_.pop_front();
    }
}
