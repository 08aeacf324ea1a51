/*
 * Times the bits of a serial byte at a given baud rate and finds the longest low run in its bits.
 */
#include "sim/sim_uart.h"

int64_t sim_bitOffset(uint32_t baud, int k)
{
    const int64_t ns = 1000000000;
    // Rounded to the nearest nanosecond, e.g. 250000 baud, k=1: (1e9+125000)/250000 = 4000.
    return (k * ns + baud / 2) / baud;
}

int64_t sim_byteTime(uint32_t baud)
{
    return sim_bitOffset(baud, SIM_BITS_PER_BYTE);
}

bool sim_bitLevel(uint8_t value, int k)
{
    if (k <= 0) {
        return false;
    }
    if (k >= 9) {
        return true;
    }
    // Bit 0 is the low start bit, bits 1..8 the data least significant first, bit 9 on the high
    // stop level.
    return (value >> (k - 1)) & 1;
}

SimLowRun sim_longestLow(uint8_t value)
{
    SimLowRun best;
    SimLowRun run;
    for (int k = 0; k < SIM_BITS_PER_BYTE; ++k) {
        if (sim_bitLevel(value, k)) {
            run.count = 0;
            continue;
        }
        if (run.count == 0) {
            run.first = k;
        }
        ++run.count;
        // Strictly greater keeps the first of equal runs; value 0 gives first 0, count 9.
        if (run.count > best.count) {
            best = run;
        }
    }
    return best;
}
