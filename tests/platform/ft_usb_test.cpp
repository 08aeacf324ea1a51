#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/ft_backend.h"
#include "platform/ft_usb_scan.h"
#include "platform/ft_usb_timing.h"

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(FtUsbTiming, CharTimeFollowsBaudAndFraming)
{
    struct Case {
        uint32_t baud, dataBits, stopBits;
        bool parity;
        nanoseconds expected;
    };
    const Case cases[] = {
        {250000, 8, 2, false, microseconds(44)},   // a DMX slot
        {15625, 8, 2, false, microseconds(704)},   // the break byte
        {250000, 8, 1, false, microseconds(40)},
        {250000, 7, 1, true, microseconds(40)},
        {9600, 8, 1, false, nanoseconds(1041667)},  // rounded up
        {0, 8, 2, false, std::chrono::seconds(11)}, // no division by zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(ftusb_charTime(c.baud, ftusb_bitsPerChar(c.dataBits, c.stopBits, c.parity)), c.expected);
    }
}

TEST(FtUsbTiming, TransmitEndQueuesBehindThePreviousWrite)
{
    const FtUsbClock::time_point t0{milliseconds(1000)};
    struct Case {
        const char* what;
        FtUsbClock::time_point busyUntil;
        uint32_t bytes;
        nanoseconds charTime;
        FtUsbClock::time_point expected;
    };
    const Case cases[] = {
        {"idle line, DMX frame", t0 - milliseconds(5), 513, microseconds(44), t0 + microseconds(22572)},
        {"line still busy", t0 + milliseconds(1), 1, microseconds(704), t0 + microseconds(1704)},
        {"previous ends right now", t0, 76, microseconds(44), t0 + microseconds(3344)},
        {"nothing written, busy", t0 + milliseconds(2), 0, microseconds(44), t0 + milliseconds(2)},
        {"nothing written, idle", t0 - milliseconds(2), 0, microseconds(44), t0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ftusb_transmitEnd(t0, c.busyUntil, c.bytes, c.charTime), c.expected);
    }
}

TEST(FtUsbTiming, CharsInFlightIsZeroOnlyOnceTheLastHasGone)
{
    const FtUsbClock::time_point end{milliseconds(1000)};
    const nanoseconds slot = microseconds(44);
    struct Case {
        nanoseconds beforeEnd;
        uint32_t expected;
    };
    const Case cases[] = {
        {nanoseconds(0), 0},      {-microseconds(1), 0}, {nanoseconds(1), 1},
        {slot, 1},                {slot + nanoseconds(1), 2}, {slot * 513, 513},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beforeEnd.count());
        EXPECT_EQ(ftusb_charsInFlight(end - c.beforeEnd, end, slot), c.expected);
    }
}

TEST(FtUsbScan, PlaceholderSerialNamesBusAndAddress)
{
    EXPECT_EQ(ftusb_placeholderSerial(3, 17), "USB-003-017");
    unsigned bus = 0;
    unsigned address = 0;
    ASSERT_TRUE(ftusb_parsePlaceholder("USB-003-017", &bus, &address));
    EXPECT_EQ(bus, 3u);
    EXPECT_EQ(address, 17u);
    for (const char* serial : {"A50285BI", "USB-003-01", "USB-003-0171", "USB-0a3-017", "USB-003+017", ""}) {
        SCOPED_TRACE(serial);
        EXPECT_FALSE(ftusb_parsePlaceholder(serial, &bus, &address));
    }
}

TEST(FtUsbBackend, ListingSucceedsAndNamesEachCableOnce)
{
    std::vector<FtCableInfo> cables;
    ASSERT_EQ(ft_usbBackend().list(cables), FT_OK);
    if (!std::filesystem::exists("/dev/bus/usb")) {
        EXPECT_TRUE(cables.empty());  // no USB bus, so no cable
    }
    for (size_t i = 0; i < cables.size(); ++i) {
        EXPECT_EQ(cables[i].id >> 16, 0x0403u);
        EXPECT_FALSE(cables[i].serial.empty());
        for (size_t j = 0; j < i; ++j) {
            EXPECT_NE(cables[i].serial, cables[j].serial);
        }
    }
}

TEST(FtUsbBackend, UnknownCableAndStaleHandleAreRefused)
{
    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(uintptr_t{1});
    EXPECT_EQ(ft_usbBackend().open("no such cable", &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    uint32_t rx = 0;
    uint32_t tx = 0;
    EXPECT_EQ(ft_usbBackend().status(reinterpret_cast<FT_HANDLE>(uintptr_t{12345}), &rx, &tx), FT_INVALID_HANDLE);
    EXPECT_EQ(ft_usbBackend().close(reinterpret_cast<FT_HANDLE>(uintptr_t{12345})), FT_INVALID_HANDLE);
}

TEST(FtUsbBackend, LibraryVersionIsPackedMajorMinorMicro)
{
    // libftdi1 is major version 1; the word is 0x00MMmmpp.
    EXPECT_EQ(ft_usbBackend().libraryVersion() >> 16, 1u);
}
