// When the bytes handed to a real cable have left the wire. The chip takes
// bytes into its own buffer long before it sends them, so the sender keeps an
// account of its own: each write ends one character time per byte after the
// later of "the write returned" and "the previous write has gone out".
#pragma once

#include <chrono>
#include <cstdint>

using FtUsbClock = std::chrono::steady_clock;

// Bits of one character on the wire: start bit, data bits, parity bit when
// there is one, stop bits.
uint32_t ftusb_bitsPerChar(uint32_t dataBits, uint32_t stopBits, bool parity);

// Time one character of bitsPerChar bits takes at baud, rounded up to whole
// nanoseconds (a baud rate of 0 counts as 1).
std::chrono::nanoseconds ftusb_charTime(uint32_t baud, uint32_t bitsPerChar);

// When the last of bytes characters handed to the chip at now leaves the wire,
// given that the characters written before end at busyUntil.
FtUsbClock::time_point ftusb_transmitEnd(FtUsbClock::time_point now, FtUsbClock::time_point busyUntil,
                                         uint32_t bytes, std::chrono::nanoseconds charTime);

// Characters still to leave the wire at now when the last one ends at end:
// 0 from end on, at least 1 before it.
uint32_t ftusb_charsInFlight(FtUsbClock::time_point now, FtUsbClock::time_point end,
                             std::chrono::nanoseconds charTime);
