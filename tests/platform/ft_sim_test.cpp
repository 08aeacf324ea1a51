/*
 * Drives the simulated FT backend through the FT_* API on the virtual clock, and checks what the
 * simulated line and its devices report back. Each test describes a line with sim_configure, or
 * lets sim_reset read one from OBSCURON_SIM. It then opens a cable and writes bytes or whole
 * frames. It reads the outcome from sim_lineLog, sim_lineTime, sim_stateLines or sim_shutterState,
 * or from the files the OBSCURON_* variables name. Simulated time moves only through os_spinUntil,
 * os_sleepUntil and the API calls themselves, so every time asserted here is exact. TearDown
 * clears those variables and resets the simulation, so no test sees another's line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ft_api.h"
#include "platform/ft_backend.h"
#include "platform/os_time.h"
#include "sim/sim.h"
#include "sim/sim_test_frames.h"
#include "sim/sim_vcd_reader.h"
#include "support/run_program.h"

namespace {

// Nanoseconds in a millisecond: os_counter, os_spinUntil and sim_lineTime count in nanoseconds. So
// 10 * MS is a 10 ms wait, and 700000 is 700 us.
constexpr int64_t MS = 1000000;

// Three shutters at addresses 1 to 3 on cable 0; the level and DMX tests reach them by uid 0x101
// to 0x103.
const char* const threeShutters =
    "shutter uid=00000101 addr=1\n"
    "shutter uid=00000102 addr=2\n"
    "shutter uid=00000103 addr=3\n";

// Returns the serials FT_ListDevices fills in, in the order it gives them; the count it writes
// back decides how many rows are taken.
std::vector<std::string> listedSerials()
{
    // Zeroed row buffers for up to 51 serials, each FT_SERIAL_BUFFER bytes.
    char rows[51][FT_SERIAL_BUFFER] = {};
    // The pointer array has one slot more than the rows, so its last entry stays null after the
    // loop fills the first 51.
    char* list[52] = {};
    for (int i = 0; i < 51; ++i) {
        list[i] = rows[i];
    }
    // Preset to a value no test expects, so the result depends on the count the call writes back.
    uint32_t count = 99;
    EXPECT_EQ(FT_ListDevices(list, &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
    return std::vector<std::string>(rows, rows + count);
}

// The simulated line on the virtual clock, its cable 0 opened and set up as
// the port driver does.
class SimCableTest : public ::testing::Test {
protected:
    // Selects the simulated backend and the virtual clock before any test opens a cable; a failed
    // ASSERT here stops the test before its body runs.
    void SetUp() override
    {
        ASSERT_TRUE(ft_selectBackend("sim"));
        os_clockUseVirtual(true);
    }
    // Closes a handle the test left open, unsets every OBSCURON_* variable a test may have set so
    // it cannot reach later tests, and resets the simulation last.
    void TearDown() override
    {
        if (handle) {
            FT_Close(handle);
        }
        for (const char* name : {"OBSCURON_SIM", "OBSCURON_LINE_LOG", "OBSCURON_LINE_VCD", "OBSCURON_SIM_STATE"}) {
            unsetenv(name);
        }
        sim_reset();
    }
    // Loads the description under the name test.sim, which its parse errors would carry, and opens
    // cable 0; an empty description still yields one cable to open.
    void describe(const std::string& text)
    {
        ASSERT_TRUE(sim_configure(text, "test.sim"));
        open();
    }
    // Opens SIM0000 and sets it up in the port driver's order: reset, a 1 ms read timeout, 250000
    // baud, then 8 data bits, 2 stop bits and no parity. Only the open and the framing are
    // asserted.
    void open()
    {
        char serial[] = "SIM0000";
        ASSERT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
        FT_ResetDevice(handle);
        FT_SetTimeouts(handle, 1, 0);
        FT_SetBaudRate(handle, 250000);
        ASSERT_EQ(FT_SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE), FT_OK);
    }
    // Writes through FT_Write and checks the written count: the full size on FT_OK and zero on any
    // failure, which the unplug tests rely on.
    FT_STATUS write(const std::vector<uint8_t>& bytes)
    {
        uint32_t written = 0;
        FT_STATUS st = FT_Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
        EXPECT_EQ(written, st == FT_OK ? bytes.size() : 0u);
        return st;
    }
    // Polls the status every step until nothing is left to send.
    void drain(int64_t step)
    {
        // tx starts at 1 so the loop polls at least once.
        uint32_t rx = 0, tx = 1, ev = 0;
        while (tx != 0) {
            // Waits one step of virtual time before each poll, and each poll adds its own 20 us,
            // so the drain ends some whole steps plus 20 us per poll after it began.
            os_spinUntil(os_counter() + step);
            ASSERT_EQ(FT_GetStatus(handle, &rx, &tx, &ev), FT_OK);
        }
    }
    // Break, mark-after-break and frame, timed as the port driver makes them.
    void sendFrame(const std::vector<uint8_t>& frame)
    {
        // The break is one 0x00 at 15625 baud. It holds the line low for 576 us: the start bit and
        // eight zero bits at 64 us each. With its two stop bits, the whole byte takes 704 us.
        FT_SetBaudRate(handle, 15625);
        write({0x00});
        // The 10 ms wait sets the mark-after-break. The log shows it as mab=10444: the time from
        // the end of the 576 us low to the frame's start at 11.020 ms.
        os_spinUntil(os_counter() + 10 * MS);
        // Polls every 1 ms until the break byte has left, so the frame is written only after it.
        // The first poll, at 11 ms plus its 20 us, already finds it gone.
        drain(1 * MS);
        FT_SetBaudRate(handle, 250000);
        write(frame);
        // A 4.4 ms step covers a 76-byte frame (76 x 44 us = 3344 us) in one poll; a 513-slot
        // frame takes 22572 us, so six steps.
        drain(4400000);
    }
    // Current state of the shutter with this uid; an unknown uid fails the test and returns a
    // default SimShutterState.
    SimShutterState shutter(uint32_t uid)
    {
        SimShutterState s;
        EXPECT_TRUE(sim_shutterState(uid, s)) << uid;
        return s;
    }

    // Null until open() succeeds. TearDown closes it only when set, so tests that close it
    // themselves set it back to null.
    FT_HANDLE handle = nullptr;
};

// A description's cables are listed as SIM0000 onward, and a new description replaces the list,
// down to none.
TEST_F(SimCableTest, ListsTheCablesOfTheDescription)
{
    ASSERT_TRUE(sim_configure("cables 3\n", "t"));
    EXPECT_EQ(listedSerials(), (std::vector<std::string>{"SIM0000", "SIM0001", "SIM0002"}));
    uint32_t n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 3u);
    char serial[16] = {};
    char description[64] = {};
    // Index 2 is the third cable; only the serial and description outputs are asked for, and the
    // rest are passed as null.
    ASSERT_EQ(FT_GetDeviceInfoDetail(2, nullptr, nullptr, nullptr, nullptr, serial, description, nullptr), FT_OK);
    EXPECT_STREQ(serial, "SIM0002");
    EXPECT_STREQ(description, "Simulated DMX line");
    ASSERT_TRUE(sim_configure("cables 0\n", "t"));
    EXPECT_TRUE(listedSerials().empty());
}

TEST_F(SimCableTest, WithoutADescriptionTheDefaultLineHasThreeShutters)
{
    // With no description loaded, sim_reset gives one cable and the three shutters of
    // threeShutters, all untouched, with level and dmx shown as -.
    ASSERT_TRUE(sim_reset());
    EXPECT_EQ(listedSerials(), (std::vector<std::string>{"SIM0000"}));
    EXPECT_EQ(sim_stateLines(), (std::vector<std::string>{
                                    "uid=00000101 kind=shutter addr=1 level=- dmx=- levels=0 bad=0"
                                    " loss=0 display=0,0 limit=0,0 ver=1.0 identify=0 fw=-",
                                    "uid=00000102 kind=shutter addr=2 level=- dmx=- levels=0 bad=0"
                                    " loss=0 display=0,0 limit=0,0 ver=1.0 identify=0 fw=-",
                                    "uid=00000103 kind=shutter addr=3 level=- dmx=- levels=0 bad=0"
                                    " loss=0 display=0,0 limit=0,0 ver=1.0 identify=0 fw=-",
                                }));
}

TEST_F(SimCableTest, AnUnreadableDescriptionIsReportedAndListsNoCable)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sim_configure("cables 2\nshutter uid=1 addr=1\nwobble\n", "bad.sim"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bad.sim:3: unknown directive 'wobble'\n");
    EXPECT_TRUE(listedSerials().empty());
    EXPECT_TRUE(sim_stateLines().empty());
}

TEST_F(SimCableTest, DescriptionFileFromTheEnvironment)
{
    TempDir dir;
    // Uids are read as hex and padded to eight digits in the state lines: uid=AB shows as
    // 000000AB.
    setenv("OBSCURON_SIM", dir.write("line.sim", "cables 2\nshutter uid=AB addr=9\n").c_str(), 1);
    ASSERT_TRUE(sim_reset());
    EXPECT_EQ(listedSerials().size(), 2u);
    EXPECT_EQ(sim_stateLines(), (std::vector<std::string>{"uid=000000AB kind=shutter addr=9 level=- dmx=- levels=0 bad=0"
                                                          " loss=0 display=0,0 limit=0,0 ver=1.0 identify=0 fw=-"}));

    const std::string bad = dir.write("bad.sim", "# fine\necho maybe\n");
    setenv("OBSCURON_SIM", bad.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sim_reset());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), bad + ":2: echo needs on or off\n");
    EXPECT_TRUE(listedSerials().empty());

    // A file that is not there, or is no regular file, is refused rather than
    // read as an empty line (or waited on, for a FIFO).
    const std::string pipe = dir.path() + "/pipe.sim";
    // A FIFO, which a plain open would block on until a writer came.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string error;
    } unreadable[] = {
        {dir.path() + "/missing.sim", ":1: cannot be opened (No such file or directory)\n"},
        {dir.path(), ":1: is a folder\n"},
        {pipe, ":1: is not a regular file\n"},
    };
    for (const auto& u : unreadable) {
        setenv("OBSCURON_SIM", u.path.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(sim_reset());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), u.path + u.error);
        EXPECT_TRUE(listedSerials().empty());
    }
}

TEST_F(SimCableTest, OpenCloseAndStaleHandles)
{
    ASSERT_TRUE(sim_configure("cables 2\n", "t"));
    char serial[] = "SIM0001";
    char missing[] = "SIM0002";
    FT_HANDLE h = nullptr;
    FT_HANDLE again = nullptr;
    // SIM0002 does not exist on a two-cable line, which has only SIM0000 and SIM0001.
    EXPECT_EQ(FT_OpenEx(missing, FT_OPEN_BY_SERIAL_NUMBER, &again), FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    // A cable that is already open cannot be opened a second time.
    EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &again), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(FT_Close(h), FT_OK);
    // Closing the same handle twice is refused, not acted on.
    EXPECT_EQ(FT_Close(h), FT_INVALID_HANDLE);
    ASSERT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    // Reloading a description, even an identical one, drops every open handle.
    ASSERT_TRUE(sim_configure("cables 2\n", "t"));
    uint32_t rx = 0, tx = 0, ev = 0;
    EXPECT_EQ(FT_GetStatus(h, &rx, &tx, &ev), FT_INVALID_HANDLE) << "a new description drops old handles";
}

TEST_F(SimCableTest, RefusesWhatTheLineCannotCarry)
{
    describe("");
    // Zero and 4000000 baud are both refused; the 250000 and 15625 used elsewhere are accepted.
    EXPECT_EQ(FT_SetBaudRate(handle, 0), FT_INVALID_BAUD_RATE);
    EXPECT_EQ(FT_SetBaudRate(handle, 4000000), FT_INVALID_BAUD_RATE);
    // Passing 1 as the stop-bit setting is refused; open() uses FT_STOP_BITS_2.
    EXPECT_EQ(FT_SetDataCharacteristics(handle, FT_BITS_8, 1, FT_PARITY_NONE), FT_INVALID_PARAMETER);
}

// The log line holds the frame's start time, the break length, the mark-after-break, the byte
// count, then the bytes in hex.
TEST_F(SimCableTest, FrameIsLoggedWithItsBreakAndMarkAfterBreak)
{
    describe(threeShutters);
    sendFrame(simLevelFrame(0xFFFF, 0x80));
    // Break byte at 0; 10 ms busy wait; the first status poll 1 ms later (plus
    // its own 20 us) finds it gone: the frame starts at 11.020 ms.
    const std::vector<std::string> log = sim_lineLog();
    ASSERT_EQ(log.size(), 1u);
    // break and mab are in microseconds, and 576 + 10444 = 11020, the frame's start; n=76 is the
    // length of the level frame.
    const std::string head = "0.011020 TX break=576 mab=10444 n=76 91 5E 3C 03 FF FF FF FF FF FF 4F";
    EXPECT_EQ(log[0].substr(0, head.size()), head);
    // The tail of the line is the frame's last two bytes; the bytes in between are not checked
    // here.
    EXPECT_EQ(log[0].substr(log[0].size() - 6), " 7F 06");
}

TEST_F(SimCableTest, StatusShowsBytesLeavingAtTheBaudOfTheirWrite)
{
    describe("");
    FT_SetBaudRate(handle, 15625);
    write({0x00, 0xFF});           // 2 x 704 us
    FT_SetBaudRate(handle, 250000);  // does not speed up what was written
    // The first byte leaves at 704 us and the second at 1408 us. So tx is 2 at 700 us, 1 at 720 us
    // and 1400 us, and 0 at 1420 us.
    const struct {
        int64_t at;
        uint32_t tx;
    } cases[] = {{700000, 2}, {720000, 1}, {1400000, 1}, {1420000, 0}};
    for (const auto& c : cases) {
        // The status query itself takes 20 us of simulated time.
        os_sleepUntil(c.at - 20000);
        uint32_t rx = 9, tx = 9, ev = 9;
        ASSERT_EQ(FT_GetStatus(handle, &rx, &tx, &ev), FT_OK);
        // After the query the line time equals the case time exactly, because the sleep target was
        // set 20 us early for the query.
        EXPECT_EQ(sim_lineTime(), c.at);
        EXPECT_EQ(tx, c.tx) << "at " << c.at;
        EXPECT_EQ(rx, 0u);
        EXPECT_EQ(ev, 0u);
    }
    // Only the 0xFF becomes a frame, logged at 704 us when it began. No break came before it, so
    // the log shows its baud in place of break and mab.
    EXPECT_EQ(sim_lineLog(), (std::vector<std::string>{"0.000704 TX baud=15625 n=1 FF"}))
        << "the 0x00 is a break; the 0xFF follows no break";
}

// Even with no sleeps, each status query moves the virtual clock by 20 us, so a busy loop ends.
TEST_F(SimCableTest, StatusPollingAloneMovesVirtualTime)
{
    describe("");
    // 513 slots at 44 us are 22572 us on the wire.
    write(std::vector<uint8_t>(513, 0));
    uint32_t rx = 0, tx = 1, ev = 0;
    int polls = 0;
    // The poll cap keeps the loop finite if time did not move.
    while (tx != 0 && polls < 10000) {
        ASSERT_EQ(FT_GetStatus(handle, &rx, &tx, &ev), FT_OK);
        ++polls;
    }
    // 22572 / 20 is 1128 in integer division. Poll 1128 lands at 22560 us, still sending; poll
    // 1129, at 22580 us, is the first past 22572 us.
    EXPECT_EQ(polls, 22572 / 20 + 1);  // 513 x 44 us, 20 us a poll
}

// Shutters take a level frame sent to their address or to 0xFFFF. A frame whose CRC fails is
// counted as bad by every shutter, whatever its address, and changes no level.
TEST_F(SimCableTest, LevelFramesReachTheShuttersTheyAddress)
{
    describe(threeShutters);
    // Address 2 reaches only the shutter at addr=2; address 7 matches none of the three.
    sendFrame(simLevelFrame(2, 40));
    sendFrame(simLevelFrame(7, 70));
    EXPECT_EQ(shutter(0x101).level, -1);
    EXPECT_EQ(shutter(0x102).level, 40);
    EXPECT_EQ(shutter(0x102).levels, 1u);
    // 0xFFFF reaches all three, so 0x102 now counts levels=2 and the others 1.
    sendFrame(simLevelFrame(0xFFFF, 255));
    for (uint32_t uid : {0x101u, 0x102u, 0x103u}) {
        EXPECT_EQ(shutter(uid).level, 255) << uid;
    }
    // Built for address 1 with level 9; one byte is then overwritten.
    std::vector<uint8_t> broken = simLevelFrame(1, 9);
    broken[14] = 10;  // the CRC no longer matches
    sendFrame(broken);
    EXPECT_EQ(shutter(0x101).level, 255);
    // The broken frame left every level at 255 and raised bad to 1 on all three shutters,
    // including those it was not sent to.
    EXPECT_EQ(sim_stateLines(), (std::vector<std::string>{
                                    "uid=00000101 kind=shutter addr=1 level=255 dmx=- levels=1 bad=1"
                                    " loss=0 display=0,0 limit=0,0 ver=1.0 identify=0 fw=-",
                                    "uid=00000102 kind=shutter addr=2 level=255 dmx=- levels=2 bad=1"
                                    " loss=0 display=0,0 limit=0,0 ver=1.0 identify=0 fw=-",
                                    "uid=00000103 kind=shutter addr=3 level=255 dmx=- levels=1 bad=1"
                                    " loss=0 display=0,0 limit=0,0 ver=1.0 identify=0 fw=-",
                                }));
}

TEST_F(SimCableTest, PlainDmxFrameReachesTheShuttersItIsLongEnoughFor)
{
    describe(threeShutters);
    // Two slots: addr=1 takes the first, addr=2 the second, and addr=3, which has no slot, keeps
    // dmx at -1.
    sendFrame(simDmxFrame({11, 22}));
    EXPECT_EQ(shutter(0x101).dmx, 11);
    EXPECT_EQ(shutter(0x102).dmx, 22);
    EXPECT_EQ(shutter(0x103).dmx, -1);
}

TEST_F(SimCableTest, BytesWithoutABreakReachNoDevice)
{
    describe(threeShutters);
    // Written at 250000 baud with no break first, so the line logs it at time 0 with baud=250000
    // in place of break and mab, and no shutter counts it.
    write(simLevelFrame(0xFFFF, 1));
    drain(4400000);
    EXPECT_EQ(shutter(0x101).levels, 0u);
    ASSERT_EQ(sim_lineLog().size(), 1u);
    EXPECT_EQ(sim_lineLog()[0].substr(0, 30), "0.000000 TX baud=250000 n=76 9");
}

TEST_F(SimCableTest, EchoBringsTheControllersBytesBack)
{
    // Each pass reloads the description, and only echo on sends bytes back to the reader.
    for (bool echo : {false, true}) {
        describe(echo ? "echo on\n" : "echo off\n");
        const std::vector<uint8_t> frame = {0x00, 1, 2, 3};
        sendFrame(frame);
        uint32_t rx = 0, tx = 0, ev = 0;
        ASSERT_EQ(FT_GetStatus(handle, &rx, &tx, &ev), FT_OK);
        // Five bytes back: the break byte sendFrame writes at 15625 baud, then the four frame
        // bytes.
        ASSERT_EQ(rx, echo ? 5u : 0u);
        uint8_t got[16] = {};
        uint32_t n = 0;
        ASSERT_EQ(FT_Read(handle, got, sizeof got, &n), FT_OK);
        ASSERT_EQ(n, rx);
        if (echo) {
            EXPECT_EQ(std::vector<uint8_t>(got, got + 5), (std::vector<uint8_t>{0x00, 0x00, 1, 2, 3}))
                << "the break byte, then the frame";
        }
        // Closed before the next pass reconfigures the line, and cleared so TearDown does not
        // close it again.
        FT_Close(handle);
        handle = nullptr;
    }
}

TEST_F(SimCableTest, ReadWithNothingWaitingWaitsTheReadTimeout)
{
    describe("");
    // A 15 ms read timeout; with nothing written, nothing arrives, so the read returns no bytes
    // after waiting all of it.
    FT_SetTimeouts(handle, 15, 0);
    const int64_t before = sim_lineTime();
    uint8_t got[8];
    uint32_t n = 7;
    ASSERT_EQ(FT_Read(handle, got, sizeof got, &n), FT_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(sim_lineTime() - before, 15 * MS);
}

TEST_F(SimCableTest, ReadWaitsForEchoedBytesUpToTheTimeout)
{
    describe("echo on\n");
    FT_SetTimeouts(handle, 1, 0);
    // At 44 us each, the five bytes come back at 44, 88, 132, 176 and 220 us.
    write({1, 2, 3, 4, 5});  // the last one back at 220 us
    uint8_t got[8] = {};
    uint32_t n = 0;
    ASSERT_EQ(FT_Read(handle, got, 3, &n), FT_OK);
    EXPECT_EQ(n, 3u);
    // The third byte is back at 132 us, so the 3-byte read ends then, well inside its 1 ms
    // timeout.
    EXPECT_EQ(sim_lineTime(), 132000) << "returns as soon as the bytes asked for are there";
    ASSERT_EQ(FT_Read(handle, got, 8, &n), FT_OK);
    EXPECT_EQ(n, 2u) << "not all there by the timeout: what is there";
    // The second read waits its full 1 ms from 132 us, to 1132 us, and returns the two bytes that
    // came back meanwhile.
    EXPECT_EQ(sim_lineTime(), 1132000);
}

TEST_F(SimCableTest, ResetPurgesWhatIsWaiting)
{
    describe("echo on\n");
    // 100 bytes would take 4400 us; the reset comes 1 ms in.
    write(std::vector<uint8_t>(100, 0x55));
    os_sleepUntil(os_counter() + 1 * MS);  // 22 bytes gone, the 23rd on the wire
    ASSERT_EQ(FT_ResetDevice(handle), FT_OK);
    uint32_t rx = 9, tx = 9, ev = 0;
    ASSERT_EQ(FT_GetStatus(handle, &rx, &tx, &ev), FT_OK);  // 20 us later
    EXPECT_EQ(tx, 0u);
    EXPECT_EQ(rx, 1u) << "only the byte that was on the wire came back after the purge";
    ASSERT_EQ(sim_lineLog().size(), 1u);
    // The log holds the 23 bytes that reached the line: the 22 finished ones and the one on the
    // wire. The 77 purged bytes never reach it.
    EXPECT_EQ(sim_lineLog()[0].substr(0, 28), "0.000000 TX baud=250000 n=23");
}

TEST_F(SimCableTest, UnpluggedAfterTheNthWrite)
{
    // unplug after=3 pulls cable 0 at its third write. That write and every later call fail with
    // FT_IO_ERROR, and the cable drops out of the list.
    describe("unplug after=3\n");
    uint32_t rx = 0, tx = 0, ev = 0;
    EXPECT_EQ(write({1}), FT_OK);
    EXPECT_EQ(write({2}), FT_OK);
    // A status query between writes does not count as a write.
    EXPECT_EQ(FT_GetStatus(handle, &rx, &tx, &ev), FT_OK);
    EXPECT_EQ(write({3}), FT_IO_ERROR);
    EXPECT_EQ(FT_GetStatus(handle, &rx, &tx, &ev), FT_IO_ERROR);
    EXPECT_EQ(write({4}), FT_IO_ERROR);
    FT_Close(handle);
    handle = nullptr;
    char serial[] = "SIM0000";
    EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND)
        << "opening it again does not plug it back";
    uint32_t listed = 9;
    EXPECT_EQ(FT_CreateDeviceInfoList(&listed), FT_OK);
    EXPECT_EQ(listed, 0u) << "a pulled cable is not listed";
}

// The cable is pulled while it is closed: the open finds it gone.
TEST_F(SimCableTest, UnpluggedAtTheNthOpen)
{
    // unplug open=2: the first open succeeds and the second finds the cable gone, while cable 1
    // stays.
    ASSERT_TRUE(sim_configure("cables 2\nunplug open=2\n", "t"));
    open();
    EXPECT_EQ(write({1}), FT_OK);
    FT_Close(handle);
    handle = nullptr;
    char serial[] = "SIM0000";
    EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
    // The cable stays gone on every later open as well.
    EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
    uint32_t listed = 0;
    char shown[16] = {}, description[64] = {};
    uint32_t flags = 0, type = 0, id = 0, locId = 0;
    FT_HANDLE none = nullptr;
    EXPECT_EQ(FT_CreateDeviceInfoList(&listed), FT_OK);
    ASSERT_EQ(listed, 1u) << "the other cable stays";
    // With cable 0 pulled, index 0 is now SIM0001.
    EXPECT_EQ(FT_GetDeviceInfoDetail(0, &flags, &type, &id, &locId, shown, description, &none), FT_OK);
    EXPECT_STREQ(shown, "SIM0001");
}

TEST_F(SimCableTest, OnlyCable0CarriesTheDevicesAndIsUnplugged)
{
    // The devices and the unplug rule belong to cable 0. Here cable 1 is opened and sent a frame:
    // its writes succeed, and no device or log sees them.
    ASSERT_TRUE(sim_configure("cables 2\nunplug after=1\nshutter uid=5 addr=1\n", "t"));
    char serial[] = "SIM0001";
    ASSERT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    sendFrame(simLevelFrame(0xFFFF, 3));
    EXPECT_EQ(shutter(5).levels, 0u);
    EXPECT_TRUE(sim_lineLog().empty());
}

TEST_F(SimCableTest, StateFileAtEachClose)
{
    TempDir dir;
    // OBSCURON_SIM_STATE names a directory. state.txt in it gets the state lines, one per device,
    // when the cable closes.
    setenv("OBSCURON_SIM_STATE", dir.path().c_str(), 1);
    describe("shutter uid=0000BEEF addr=4\n");
    sendFrame(simLevelFrame(4, 0x42));
    EXPECT_EQ(dir.read("state.txt"), "") << "not before the cable closes";
    FT_Close(handle);
    handle = nullptr;
    // 0x42 is level 66, and one level frame is counted.
    EXPECT_EQ(dir.read("state.txt"),
              "uid=0000BEEF kind=shutter addr=4 level=66 dmx=- levels=1 bad=0"
              " loss=0 display=0,0 limit=0,0 ver=1.0 identify=0 fw=-\n");
}

TEST_F(SimCableTest, LineLogFileGetsEachFrameAsItCompletes)
{
    TempDir dir;
    // The log file already holds a line; frames are appended after it, not written over it.
    const std::string path = dir.write("line.log", "old line\n");
    setenv("OBSCURON_LINE_LOG", path.c_str(), 1);
    describe("");
    sendFrame(simDmxFrame({1, 2}));
    // The same timing as every sendFrame: start at 11.020 ms, a 576 us break, 10444 us
    // mark-after-break, then the three bytes 00 01 02.
    EXPECT_EQ(dir.read("line.log"), "old line\n0.011020 TX break=576 mab=10444 n=3 00 01 02\n");
}

TEST_F(SimCableTest, VcdDecodesToTheFramesSent)
{
    TempDir dir;
    // OBSCURON_LINE_VCD names the waveform dump file of what the line carries.
    setenv("OBSCURON_LINE_VCD", (dir.path() + "/line.vcd").c_str(), 1);
    describe("");
    const std::vector<uint8_t> frame = simLevelFrame(3, 0x99);
    sendFrame(frame);
    sendFrame(simDmxFrame({0xF0, 0x0F}));
    unsetenv("OBSCURON_LINE_VCD");
    ASSERT_TRUE(sim_reset());  // ends the dump
    // The decoded bytes are the two frames back to back; the break bytes written at 15625 baud are
    // not among them.
    std::vector<uint8_t> expected = frame;
    for (uint8_t b : simDmxFrame({0xF0, 0x0F})) {
        expected.push_back(b);
    }
    EXPECT_EQ(simVcdDecode(simVcdChanges(dir.read("line.vcd")), 4), expected);
}

}  // namespace
