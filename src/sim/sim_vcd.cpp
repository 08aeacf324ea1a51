/*
 * Writes the simulated transmit line as a Value Change Dump with one wire that starts high. open()
 * writes the header and resets the tracked level and time. byte() turns each of a character's 11
 * bits into a level, and change() writes only actual transitions, in whole microseconds that never
 * go back. close() writes a final timestamp and closes the file.
 */
#include "sim/sim_vcd.h"

#include <algorithm>

#include "sim/sim_uart.h"

static const char* const header =
    "$version obscuron simulated DMX line $end\n"
    "$timescale 1 us $end\n"
    "$scope module line $end\n"
    "$var wire 1 ! tx $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n"
    "#0\n"
    "$dumpvars\n"
    "1!\n"
    "$end\n";

// Rounds to the nearest microsecond: 1499 ns gives 1 and 1500 ns gives 2.
static int64_t roundMicros(int64_t ns)
{
    return (ns + 500) / 1000;
}

bool SimVcd::open(const std::string& path)
{
    // Ends any earlier dump first, so a second open never leaks the previous file.
    close(0);
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        return false;
    }
    std::fputs(header, file_);
    level_ = true;
    lastUs_ = 0;
    return true;
}

void SimVcd::byte(int64_t start, uint32_t baud, uint8_t value)
{
    if (!file_) {
        return;
    }
    for (int k = 0; k < SIM_BITS_PER_BYTE; ++k) {
        change(start + sim_bitOffset(baud, k), sim_bitLevel(value, k));
    }
    // Moves the dump's end past the stop bits, which cause no transition, so close() still ends
    // after them.
    lastUs_ = std::max(lastUs_, roundMicros(start + sim_byteTime(baud)));
}

void SimVcd::change(int64_t ns, bool level)
{
    if (level == level_) {
        return;
    }
    // Clamping to lastUs_ keeps timestamps from going back when rounding, or a character that
    // starts early, would land before the last change.
    const int64_t us = std::max(roundMicros(ns), lastUs_);
    std::fprintf(file_, "#%lld\n%d!\n", static_cast<long long>(us), level ? 1 : 0);
    level_ = level;
    lastUs_ = us;
}

void SimVcd::flush()
{
    if (file_) {
        std::fflush(file_);
    }
}

void SimVcd::close(int64_t endNs)
{
    if (!file_) {
        return;
    }
    std::fprintf(file_, "#%lld\n", static_cast<long long>(std::max(roundMicros(endNs), lastUs_)));
    std::fclose(file_);
    file_ = nullptr;
}
