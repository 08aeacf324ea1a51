#include "sim/sim_log.h"

static std::string seconds(int64_t ns)
{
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

bool SimLineLog::open(const std::string& path)
{
    close();
    file_ = std::fopen(path.c_str(), "a");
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
        std::fputs(line.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }
    lines_.push_back(line);
    if (lines_.size() > SIM_LOG_KEPT) {
        lines_.pop_front();
    }
}
