/*
 * Tests the USB backend's own helpers for character timing and placeholder serials, then a few
 * calls to the real backend that need no cable. Most tests run the port driver and the FT_* API
 * over FakeFtdi. The FakeCables fixture installs the fake for each test, switches the backend to
 * usb and captures standard error. Tests add chips, mark the record, act through openDeviceFTDI,
 * sendData, closeDevice, readDevices or the FT_* calls, then compare the recorded libftdi calls
 * and the error text. TearDown closes any open cable and switches back to the sim backend before
 * the fake is destroyed and restores the previous call table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "driver/ftdi.h"
#include "platform/ft_backend.h"
#include "platform/ft_usb_scan.h"
#include "platform/ft_usb_timing.h"
#include "platform/ft_usb_fake.h"
#include "support/run_program.h"

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A character is the start bit, data bits, parity and stop bits, one bit per baud. 8N2 is 11 bits,
// and 11 / 250000 s is 44 us. Seven data bits with parity and one stop are 10 bits, 40 us. 10 /
// 9600 s is 1041666.7 ns, rounded up.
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

// New bytes start at now or when the line frees, whichever is later, and take bytes x charTime.
// From an idle line, 513 x 44 us = 22572 us. Behind a line busy to t0 + 1 ms, one 704 us byte ends
// at t0 + 1704 us. Zero bytes return the start itself.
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

// Characters still to leave are the time left before the end divided by the slot, rounded up. 1 ns
// counts one, 44 us exactly one, 44 us + 1 ns two, and none at or after the end.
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

// A placeholder serial is USB-, the bus and the address, each as three decimal digits. The parser
// takes only that shape and refuses a real serial, a short or long field, a non-digit, a wrong
// separator and an empty string.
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

// Runs against the real backend: the listing must succeed even with no USB bus, and any cable
// found carries 0x0403 in the top half of id and a distinct, non-empty serial.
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
    // Preset to a non-null value so the test sees the refused open clear it.
    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(uintptr_t{1});
    EXPECT_EQ(ft_usbBackend().open("no such cable", &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    uint32_t rx = 0;
    uint32_t tx = 0;
    // 12345 was never issued as a handle, so status and close both refuse it.
    EXPECT_EQ(ft_usbBackend().status(reinterpret_cast<FT_HANDLE>(uintptr_t{12345}), &rx, &tx), FT_INVALID_HANDLE);
    EXPECT_EQ(ft_usbBackend().close(reinterpret_cast<FT_HANDLE>(uintptr_t{12345})), FT_INVALID_HANDLE);
}

TEST(FtUsbBackend, LibraryVersionIsPackedMajorMinorMicro)
{
    // libftdi1 is major version 1; the word is 0x00MMmmpp.
    EXPECT_EQ(ft_usbBackend().libraryVersion() >> 16, 1u);
}

namespace {

using Records = std::vector<std::string>;

// The port driver on the USB backend with the recording fake in place of
// libftdi; standard error is collected for each test.
class FakeCables : public testing::Test {
protected:
    // Built before SetUp and destroyed after TearDown, so the fake's table is in place for the
    // whole test, TearDown's closeDevice included.
    FakeFtdi fake;

    void SetUp() override
    {
        ft_selectBackend("usb");
        testing::internal::CaptureStderr();
    }
    // Ends a capture the test did not take itself, so the next test's SetUp can start a fresh one.
    void TearDown() override
    {
        closeDevice();
        ft_selectBackend("sim");
        if (!stderrTaken_) {
            testing::internal::GetCapturedStderr();
        }
    }
    std::string takeStderr()
    {
        stderrTaken_ = true;
        return testing::internal::GetCapturedStderr();
    }
    // The returned reference holds only until the next addChip, whose push_back may move the
    // chips.
    FakeChip& addChip(uint8_t address, const std::string& serial)
    {
        FakeChip c;
        c.address = address;
        c.serial = serial;
        fake.chips.push_back(c);
        return fake.chips.back();
    }
    // The serial numbers FT_ListDevices gives, in order.
    std::vector<std::string> listed()
    {
        char rows[FTDI_MAX_CABLES][FT_SERIAL_BUFFER] = {};
        char* list[FTDI_MAX_CABLES + 1] = {};
        for (int i = 0; i < FTDI_MAX_CABLES; ++i) {
            list[i] = rows[i];
        }
        uint32_t count = 0;
        EXPECT_EQ(FT_ListDevices(list, &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
        return std::vector<std::string>(rows, rows + count);
    }
    // Opens cable index through the port driver; true when it opened.
    bool opened(int index)
    {
        // Marks first, so recordedSinceMark() shows only the listing and open this call makes;
        // success is openDeviceFTDI returning the same index.
        fake.mark();
        return openDeviceFTDI(index) == index;
    }

private:
    bool stderrTaken_ = false;
};

// Lines in text, counted by newlines.
int linesOf(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(FakeCables, OpenQuietsTheLineAndCloseGivesTheCableBack)
{
    addChip(5, "FT0001");
    ASSERT_TRUE(opened(0));
    // The open first lists the cables in a context of its own, freed at once. It then opens in a
    // new context and quiets the line: bitmode reset, flow off, RTS low and latency 1. Next come a
    // reset, flow and RTS set again, a purge, 250000 baud and 8N2.
    EXPECT_EQ(fake.recordedSinceMark(),
              (Records{"new", "find_all 0 0", "strings description 1/5", "strings serial 1/5", "free",  // listing
                       "new", "open 1/5 reattach", "bitmode reset", "flowctrl off", "rts 0", "latency 1",
                       "reset", "flowctrl off", "rts 0", "purge", "baud 250000", "line 8N2"}));
    fake.mark();
    const uint8_t frame[513] = {};
    EXPECT_EQ(sendData(frame, 513), 513);
    // A frame is the break byte at 15625 baud, then the 513 bytes at 250000.
    EXPECT_EQ(fake.recordedSinceMark(), (Records{"baud 15625", "write 1", "baud 250000", "write 513"}));
    fake.mark();
    closeDevice();
    // The kernel's serial driver is bound again by the close of a cable
    // opened with the re-attaching detach mode.
    EXPECT_EQ(fake.recordedSinceMark(),
              (Records{"reset", "flowctrl off", "rts 0", "purge", "latency 16", "close reattach", "free"}));
    // Every context made has been freed.
    EXPECT_EQ(fake.liveContexts(), 0);
    EXPECT_EQ(takeStderr(), "");
}

TEST_F(FakeCables, ListingOrdersBySerialAndReportsEachChip)
{
    struct Case {
        uint16_t product, release;
        uint32_t type;
        const char* serial;
    };
    // Six chips told apart by product and release; the listing sorts them by serial, not by the
    // order they were added.
    const Case cases[] = {
        {0x6001, 0x0600, 5, "C-232R"}, {0x6010, 0x0700, 6, "A-2232H"}, {0x6014, 0x0900, 8, "E-232H"},
        {0x6015, 0x1000, 9, "B-X"},    {0x6001, 0x0400, 0, "D-BM"},    {0x6001, 0x0300, 3, "F-odd"},
    };
    uint8_t address = 10;
    for (const Case& c : cases) {
        FakeChip& chip = addChip(address++, c.serial);
        chip.product = c.product;
        chip.release = c.release;
    }
    EXPECT_EQ(listed(), (std::vector<std::string>{"A-2232H", "B-X", "C-232R", "D-BM", "E-232H", "F-odd"}));
    uint32_t count = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 6u);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0, id = 0, locId = 0;
        char serial[16] = {};
        ASSERT_EQ(FT_GetDeviceInfoDetail(i, nullptr, &type, &id, &locId, serial, nullptr, nullptr), FT_OK);
        const Case& c = *std::find_if(std::begin(cases), std::end(cases),
                                      [&](const Case& k) { return std::string(k.serial) == serial; });
        SCOPED_TRACE(serial);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(id, 0x04030000u | c.product);
        // locId is 0x100 plus the chip's address. A-2232H is the second chip, at address 11, so
        // its locId is 0x10B.
        EXPECT_EQ(locId, 0x100u | static_cast<uint32_t>(10 + (&c - cases)));
    }
}

TEST_F(FakeCables, GarbledSerialsAreListedUnderPlaceholdersAndOpen)
{
    struct Case {
        const char* what;
        std::string serial;
        int status;
    };
    // Serials the listing cannot use, and one already taken by the chip at address 1, are each
    // listed as USB-001-00N for their address N, and still open at that address.
    const Case cases[] = {
        {"control characters", std::string("FT\x01\x1b[2J", 7), 0},
        {"characters the library could not convert", "F??T01", 0},
        {"high bytes", "FT\xC3\xA9", 0},
        {"empty", "", 0},
        {"unreadable", "FT0009", -9},
        {"shared with the cable before", "FT0001", 0},
    };
    addChip(1, "FT0001");
    uint8_t address = 2;
    for (const Case& c : cases) {
        addChip(address++, c.serial).serialStatus = c.status;
    }
    // A DEL character makes the description unprintable.
    fake.chips[2].description = "Serial\x7f";  // the cable at address 3
    const std::vector<std::string> serials = listed();
    ASSERT_EQ(serials.size(), std::size(cases) + 1);
    EXPECT_EQ(serials[0], "FT0001");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string address = std::to_string(i + 2);
        // Addresses 2 to 7 are single digits, so the placeholder is USB-001-00 and the digit.
        auto at = std::find(serials.begin(), serials.end(), "USB-001-00" + address);
        ASSERT_NE(at, serials.end());
        ASSERT_TRUE(opened(static_cast<int>(at - serials.begin())));
        const Records r = fake.recordedSinceMark();
        // Exactly one open was made, and it went to this chip's address.
        EXPECT_EQ(std::count_if(r.begin(), r.end(), [](const std::string& x) { return x.rfind("open ", 0) == 0; }), 1);
        EXPECT_EQ(std::count(r.begin(), r.end(), "open 1/" + address + " reattach"), 1);
        closeDevice();
    }
    char description[64] = {};
    uint32_t count = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    // The chip at address 3 is listed under USB-001-003, as its serial has control characters.
    const uint32_t third = static_cast<uint32_t>(std::find(serials.begin(), serials.end(), "USB-001-003") - serials.begin());
    ASSERT_EQ(FT_GetDeviceInfoDetail(third, nullptr, nullptr, nullptr, nullptr, nullptr, description, nullptr), FT_OK);
    EXPECT_STREQ(description, "USB serial cable");  // its own was not printable
}

TEST_F(FakeCables, SerialThatReadsDifferentlyEachTimeOpensWhereItWasListed)
{
    addChip(7, "FT#");  // "FT1", "FT2", ...
    const std::vector<std::string> first = listed();
    ASSERT_EQ(first, (std::vector<std::string>{"FT1"}));
    fake.mark();
    FT_HANDLE handle = nullptr;
    // Opens by the serial it was listed under, though the next read would give FT2; the second
    // record after the mark is the open at 1/7.
    ASSERT_EQ(FT_OpenEx(const_cast<char*>("FT1"), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    EXPECT_EQ(fake.recordedSinceMark().at(1), "open 1/7 reattach");
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

TEST_F(FakeCables, RefusedOpenTellsTheLibrarysWordsAndAFittingHintOnce)
{
    struct Case {
        const char* call;
        int status;
        const char* libraryText;
        const char* hint;
        bool closesAgain;  // the USB device had been opened
    };
    // Each case makes one call fail during the open. The open is refused, and the library text
    // heads a two-line message with a hint chosen by call and status. The context is freed, and
    // failures after the USB open also close the device again.
    const Case cases[] = {
        {"open", -5, "unable to claim usb device. Make sure the default FTDI driver is not in use",
         "Another program holds the cable", false},
        {"open", -4, "libusb_open() failed", "No permission to use the cable", false},
        {"open", -8, "inappropriate permissions on device!", "install the udev rule", false},
        {"open", -3, "device not found", "no longer where it was listed", false},
        {"open", -6, "ftdi_usb_reset failed", "The chip did not answer", false},
        {"flowctrl", -1, "set flow control failed", "The chip did not answer", true},
        {"rts", -1, "set of rts failed", "The chip did not answer", true},
    };
    addChip(3, "FT0003");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.libraryText);
        fake.fail(c.call, c.status, c.libraryText);
        // Ends the previous capture and starts one for this case alone.
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(uintptr_t{1});
        fake.mark();
        // Refused with FT_DEVICE_NOT_OPENED, and the handle is cleared from its preset 1.
        EXPECT_EQ(FT_OpenEx(const_cast<char*>("FT0003"), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_OPENED);
        EXPECT_EQ(handle, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        EXPECT_EQ(linesOf(err), 2) << err;
        EXPECT_EQ(err.rfind("Error: cable FT0003 not opened: " + std::string(c.libraryText), 0), 0u) << err;
        EXPECT_NE(err.find(c.hint), std::string::npos) << err;
        EXPECT_NE(err.find("needs no unloading"), std::string::npos) << err;
        const Records r = fake.recordedSinceMark();
        EXPECT_EQ(std::count(r.begin(), r.end(), "close reattach"), c.closesAgain ? 1 : 0);
        EXPECT_EQ(r.back(), "free");
        EXPECT_EQ(fake.liveContexts(), 0);
        // From use 1 << 30 on: the rule stays but is never reached, so the next case's open gets
        // past this call.
        fake.fail(c.call, 0, "", 1 << 30);  // works again
    }
}

TEST_F(FakeCables, NoPermissionShowsInTheListAndInTheHint)
{
    FakeChip& c = addChip(4, "FT0004");
    // Both strings fail with -4, so the chip is listed under its placeholder, and its description
    // notes the lack of permission.
    c.descriptionStatus = -4;
    c.serialStatus = -4;
    ASSERT_EQ(listed(), (std::vector<std::string>{"USB-001-004"}));
    uint32_t count = 0;
    char description[64] = {};
    ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(FT_GetDeviceInfoDetail(0, nullptr, nullptr, nullptr, nullptr, nullptr, description, nullptr), FT_OK);
    EXPECT_STREQ(description, "USB serial cable (no permission)");
    // Status -5 gave the other-program hint in the previous test; here, with the chip's strings
    // unreadable, the hint names permission.
    fake.fail("open", -5, "unable to claim usb device");
    EXPECT_FALSE(opened(0));
    EXPECT_NE(takeStderr().find("No permission to use the cable"), std::string::npos);
}

TEST_F(FakeCables, ChipsThatRefuseTheLatencyTimerOrBitModesStillOpen)
{
    addChip(6, "FT0006");
    // Both setup calls fail on every use, yet the open, the send and the close go on, and nothing
    // is written to standard error.
    fake.fail("latency", -1, "unable to set latency timer");
    fake.fail("bitmode", -1, "unable to configure bitbang mode");
    ASSERT_TRUE(opened(0));
    const uint8_t frame[25] = {};
    EXPECT_EQ(sendData(frame, 25), 25);
    closeDevice();
    // The close still sets the latency to 16, two records before close reattach and free.
    EXPECT_EQ(fake.calls[fake.calls.size() - 3], "latency 16");
    EXPECT_EQ(takeStderr(), "");
}

TEST_F(FakeCables, WriteFailingMidFrameIsToldOnceNamingTheCable)
{
    addChip(8, "FT0008");
    ASSERT_TRUE(opened(0));
    fake.fail("write", -666, "usb bulk write failed", 2);  // the break byte goes, the frame does not
    const uint8_t frame[513] = {};
    // sendData returns -1 for the failed frame; the second send fails too but adds nothing to
    // standard error.
    EXPECT_EQ(sendData(frame, 513), -1);
    EXPECT_EQ(sendData(frame, 513), -1);
    closeDevice();
    const std::string err = takeStderr();
    EXPECT_EQ(err,
              "Error: cable FT0008 failed in FT_Write: usb bulk write failed; is it still plugged in? "
              "Its later errors are not shown.\n");
}

TEST_F(FakeCables, ListingFailureIsToldWithTheLibrarysWords)
{
    addChip(9, "FT0009");
    // Every find_all fails: each readDevices finds no cables, the message appears once, and the
    // listing's context is freed.
    fake.fail("find_all", -5, "libusb_get_device_list() failed");
    EXPECT_EQ(readDevices(), 0);
    EXPECT_EQ(readDevices(), 0);
    EXPECT_EQ(takeStderr(), "Error: the USB buses could not be listed: libusb_get_device_list() failed\n");
    EXPECT_EQ(fake.liveContexts(), 0);
}

}  // namespace
