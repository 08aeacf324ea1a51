/*
 * Serial line timing: bits per character give a character time, which extends a running
 * end-of-transmission time and, measured against now, counts the characters still queued.
 */
#include "platform/ft_usb_timing.h"

#include <algorithm>
#include <limits>

uint32_t ftusb_bitsPerChar(uint32_t dataBits, uint32_t stopBits, bool parity)
{
    // With 8 data bits, 2 stop bits and no parity: 1 + 8 + 0 + 2 = 11.
    return 1 + dataBits + (parity ? 1 : 0) + stopBits;
}

std::chrono::nanoseconds ftusb_charTime(uint32_t baud, uint32_t bitsPerChar)
{
    const int64_t perSecond = std::max<uint32_t>(baud, 1);
    const int64_t bitNs = int64_t{bitsPerChar} * 1000000000;
    // Ceiling division: 11 bits at 250000 baud give 11e9 / 250000 = 44000 ns.
    return std::chrono::nanoseconds((bitNs + perSecond - 1) / perSecond);
}

FtUsbClock::time_point ftusb_transmitEnd(FtUsbClock::time_point now, FtUsbClock::time_point busyUntil,
                                         uint32_t bytes, std::chrono::nanoseconds charTime)
{
    return std::max(now, busyUntil) + charTime * int64_t{bytes};
}

uint32_t ftusb_charsInFlight(FtUsbClock::time_point now, FtUsbClock::time_point end,
                             std::chrono::nanoseconds charTime)
{
    if (now >= end) {
        return 0;
    }
    const int64_t left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - now).count();
    const int64_t each = std::max<int64_t>(charTime.count(), 1);
    // Rounded up, so a character partly on the wire still counts.
    const int64_t chars = (left + each - 1) / each;
    return static_cast<uint32_t>(std::min<int64_t>(chars, std::numeric_limits<uint32_t>::max()));
}
