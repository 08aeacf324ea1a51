// One character on the simulated wire: 8 data bits, no parity, 2 stop bits
// (8N2). The line rests high; a character is a low start bit, the data bits
// least significant first, then two high stop bits.
#pragma once

#include <cstdint>

constexpr int SIM_BITS_PER_BYTE = 11;
constexpr uint32_t SIM_DMX_BAUD = 250000;
// A low period at least this long is a break.
constexpr int64_t SIM_BREAK_MIN_NS = 88000;

// Nanoseconds from the leading edge of the start bit to the leading edge of
// bit k (0 = start bit, 1..8 data, 9..10 stop, 11 = end of the character).
int64_t sim_bitOffset(uint32_t baud, int k);
// Length of one whole character.
int64_t sim_byteTime(uint32_t baud);
// Level of bit k of the character carrying value: false = low.
bool sim_bitLevel(uint8_t value, int k);

// The longest run of low bits of a character: first bit and count.
struct SimLowRun {
    int first = 0;
    int count = 0;
};
SimLowRun sim_longestLow(uint8_t value);
