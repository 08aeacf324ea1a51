// The port driver on the simulated line and the virtual clock.
#include "driver/ftdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <vector>

#include "platform/ft_backend.h"
#include "platform/os_time.h"
#include "sim/sim.h"
#include "support/line_log.h"

namespace {

class PortDriver : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ft_selectBackend("sim"));
        os_clockUseVirtual(true);
        closeDevice();
    }
    void TearDown() override
    {
        closeDevice();
        sim_reset();
    }
    void describe(const std::string& text) { ASSERT_TRUE(sim_configure(text, "test.sim")); }
};

std::vector<LoggedFrame> txFrames()
{
    return txFramesOf(sim_lineLog());
}

TEST_F(PortDriver, WithoutACableNothingReachesTheLibrary)
{
    describe("shutter uid=101 addr=1\n");
    uint8_t frame[4] = {0, 1, 2, 3};
    EXPECT_EQ(sendData(frame, 4), -1);
    uint8_t buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(getResponse(buffer, sizeof buffer), -2);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>(8, 0));
    closeDevice();
    closeDevice();
    EXPECT_EQ(getOpenDevice(), -1);
    EXPECT_TRUE(sim_lineLog().empty());
}

TEST_F(PortDriver, NothingWaitingReadsAsMinusOneWithTheBufferZeroed)
{
    describe("shutter uid=101 addr=1\n");
    ASSERT_EQ(openDevice(0), 0);
    uint8_t buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    EXPECT_EQ(getResponse(buffer, sizeof buffer), -1);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), std::vector<uint8_t>(8, 0));
}

TEST_F(PortDriver, EchoedFrameIsReadBack)
{
    describe("echo on\n");
    openDevice(0);
    const uint8_t frame[3] = {0x00, 0x11, 0x22};
    ASSERT_EQ(sendData(frame, 3), 3);
    uint8_t buffer[8];
    int got = getResponse(buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    // The break's zero byte comes back first, then the frame.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), (std::vector<uint8_t>{0x00, 0x00, 0x11, 0x22}));
}

// What waits once the break has passed (an earlier frame's echo, the break's
// own) is thrown away and counted; what is read afterwards came with the frame.
TEST_F(PortDriver, FreshFrameThrowsAwayWhatWaitedBehindItsBreak)
{
    describe("echo on\n");
    openDevice(0);
    const uint8_t first[3] = {0x01, 0x02, 0x03};
    ASSERT_EQ(sendData(first, 3), 3);
    const uint8_t frame[2] = {0x11, 0x22};
    int discarded = -1;
    ASSERT_EQ(sendDataFresh(frame, 2, &discarded), 2);
    EXPECT_EQ(discarded, 4 + 1) << "the first frame with its break, then this frame's break";
    uint8_t buffer[8];
    const int got = getResponse(buffer, sizeof buffer);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_EQ(discardInput(), 0);
    ASSERT_EQ(sendData(first, 3), 3);
    EXPECT_EQ(discardInput(), 4);
    EXPECT_EQ(getResponse(buffer, sizeof buffer), -1);
}

TEST_F(PortDriver, IndexBeyondTheListUsesTheLastSlot)
{
    describe("cables 1\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(openDeviceFTDI(60), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(getOpenDevice(), 49);
    EXPECT_NE(out.find("Error FT_OpenEx("), std::string::npos);
    EXPECT_NE(out.find("), device 49\n"), std::string::npos);
    EXPECT_NE(out.find("Use lsmod to check if ftdi_sio (and usbserial) are present.\n"), std::string::npos);
    uint8_t frame[2] = {0, 1};
    EXPECT_EQ(sendData(frame, 2), -1);  // the slot holds no open cable
}

// A cable that is not there, or is gone when it is opened: the caller hears of
// it, the open's own lines are printed as always, and nothing is left half open.
TEST_F(PortDriver, AFailedOpenReachesTheCaller)
{
    struct Case {
        const char* line;
        int index;
    };
    const Case cases[] = {
        {"cables 0\n", 0},
        {"shutter uid=101 addr=1\nunplug open=1\n", 0},
        {"cables 2\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        describe(c.line);
        testing::internal::CaptureStdout();
        EXPECT_EQ(openDevice(c.index), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Error FT_OpenEx(2), device " + std::to_string(c.index) + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("If so, unload them using rmmod, as they conflict with ftd2xx.\n"), std::string::npos);
        EXPECT_EQ(getOpenDevice(), -1);
        uint8_t frame[2] = {0, 1};
        EXPECT_EQ(sendData(frame, 2), -1);
        uint8_t buffer[4];
        EXPECT_EQ(getResponse(buffer, sizeof buffer), -2);
        EXPECT_TRUE(sim_lineLog().empty());
    }
}

TEST_F(PortDriver, DeviceListPrintsEveryCable)
{
    describe("cables 2\n");
    testing::internal::CaptureStdout();
    printDeviceList();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Number of devices is 2\nDev 0:\n Flags=0x0\n", 0), 0u) << out;
    EXPECT_NE(out.find("Dev 1:\n"), std::string::npos);
    EXPECT_EQ(readDevices(), 2);
}

TEST_F(PortDriver, PulledCableEndsTheWaitsAndTheFrameFails)
{
    describe("shutter uid=101 addr=1\nunplug after=2\n");
    openDevice(0);
    uint8_t frame[513] = {};
    // The break byte is the first write; the frame is the second and fails.
    EXPECT_EQ(sendData(frame, sizeof frame), -1);
    EXPECT_EQ(sendData(frame, sizeof frame), -1);
}

TEST_F(PortDriver, FramesFollowTheirBreakAndMarkAfterBreak)
{
    describe("shutter uid=101 addr=1\n");
    openDevice(0);
    uint8_t frame[513];
    std::memset(frame, 9, sizeof frame);
    frame[0] = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sendData(frame, sizeof frame), 513);
    }
    closeDevice();
    std::vector<LoggedFrame> frames = txFrames();
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].breakUs, 576);
        EXPECT_GE(frames[i].mabUs, 10000);
        EXPECT_LT(frames[i].mabUs, 11000);
        EXPECT_EQ(frames[i].bytes.size(), 513u);
        if (i > 0) {
            double period = (frames[i].t - frames[i - 1].t) * 1000;
            EXPECT_GE(period, 83.0);
            EXPECT_LE(period, 86.0);
        }
    }
}

// On the real clock a frame may be written in the real-time class; the caller
// gets its thread back in its own class, also when the cable fails.
TEST_F(PortDriver, TheWriterKeepsItsClassAfterAFrame)
{
    describe("shutter uid=101 addr=1\nunplug after=3\n");
    os_clockUseVirtual(false);
    openDevice(0);
    const uint8_t frame[1] = {0};
    for (int expected : {1, -1}) {  // the second frame's write fails
        EXPECT_EQ(sendData(frame, 1), expected);
        int policy = -1;
        sched_param p{};
        pthread_getschedparam(pthread_self(), &policy, &p);
        EXPECT_EQ(policy, SCHED_OTHER);
    }
    closeDevice();
    os_clockUseVirtual(true);
}

}  // namespace
