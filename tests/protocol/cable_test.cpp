// The cable link on the simulated line and the virtual clock.
#include "protocol/cable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "driver/ftdi.h"
#include "platform/ft_backend.h"
#include "platform/os_time.h"
#include "protocol/packet_parser.h"
#include "sim/sim.h"

namespace {

std::atomic<int> setupAnswers{0};
std::atomic<uint32_t> lastSource{0};

void countSetupAnswer(Packet* p)
{
    ++setupAnswers;
    lastSource = p->src();
}

class CableLink : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ft_selectBackend("sim"));
        os_clockUseVirtual(true);
        cable_free();
        setupAnswers = 0;
    }
    void TearDown() override
    {
        cable_free();
        packet_restoreParsers();
        sim_reset();
    }
    void describe(const std::string& text) { ASSERT_TRUE(sim_configure(text, "test.sim")); }

    static int countLines(const char* part)
    {
        int n = 0;
        for (const std::string& line : sim_lineLog()) {
            n += line.find(part) != std::string::npos;
        }
        return n;
    }
    static Packet setupRead(uint32_t uid)
    {
        Packet p{};
        packet_fillHeader(&p, uid);
        const uint8_t cmd = 1;
        packet_fillData(&p, &cmd, 1);
        return p;
    }
};

TEST_F(CableLink, OpensOnceAndReopensAfterFree)
{
    describe("cables 2\n");
    EXPECT_EQ(cable_open(), 0);
    EXPECT_EQ(cable_open(), 0);
    EXPECT_EQ(getOpenDevice(), 0);
    EXPECT_EQ(cable_free(), -1);
    EXPECT_EQ(getOpenDevice(), -1);
    Packet p = setupRead(0x101);
    EXPECT_EQ(cable_sendPacket(&p), 20);
    EXPECT_EQ(getOpenDevice(), 0);
}

TEST_F(CableLink, TakesTheCableTheDriverHasOpen)
{
    describe("cables 2\n");
    openDevice(1);
    EXPECT_EQ(cable_open(), 1);
}

TEST_F(CableLink, SendPacketFillsTheChecksum)
{
    describe("\n");
    Packet p = setupRead(UID_ALL);
    cable_sendPacket(&p);
    // 0x91+0x5E+0x3C+0xFD + 8 x 0xFF + len 1 + command 1 = 0x0A22
    EXPECT_EQ(countLines("n=20 91 5E 3C FD FF FF FF FF FF FF FF FF 00 00 00 00 22 0A 01 01"), 1);
}

TEST_F(CableLink, SendDmxPacketFillsTheCrc)
{
    describe("\n");
    uint8_t frame[CRC_FRAME_SIZE] = {0x91, 0x5E, 0x3C, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0x4F, 0x42, 0x4E, 0x76, 0x80};
    EXPECT_EQ(cable_sendDmxPacket(frame), CRC_FRAME_SIZE);
    EXPECT_EQ(frame[74], 0x7F);
    EXPECT_EQ(frame[75], 0x06);
}

TEST_F(CableLink, WaitForBreakListensForItsTimeOnASilentLine)
{
    describe("\n");
    cable_open();
    int64_t start = os_counter();
    EXPECT_EQ(waitForBreak(15), 0);
    int64_t waited = os_counter() - start;
    EXPECT_GE(waited, 15 * 1000000LL);
    EXPECT_LT(waited, 17 * 1000000LL);
}

TEST_F(CableLink, WaitForBreakTakesOneWaitingByte)
{
    describe("echo on\n");
    const uint8_t frame[3] = {0x00, 0x11, 0x22};
    cable_open();
    sendData(frame, 3);  // four bytes come back: the break's zero and the frame
    int64_t start = os_counter();
    EXPECT_EQ(waitForBreak(15), 1);
    EXPECT_LT(os_counter() - start, 1000000LL);
    uint8_t rest[8];
    EXPECT_EQ(getResponse(rest, sizeof rest), 3);
}

TEST_F(CableLink, FlushDiscardsWaitingInput)
{
    describe("echo on\n");
    EXPECT_EQ(flushRxBuff(), -2);  // no cable open
    const uint8_t frame[3] = {0x00, 0x11, 0x22};
    cable_open();
    sendData(frame, 3);
    EXPECT_EQ(flushRxBuff(), -1);
    uint8_t rest[8];
    EXPECT_EQ(getResponse(rest, sizeof rest), -1);
}

TEST_F(CableLink, ResponseFeedsTheReceiver)
{
    // With echo the controller hears its own packet, which the receiver
    // routes like any answer.
    describe("echo on\n");
    packet_setParser(ROUTE_SETUP, countSetupAnswer);
    Packet p = setupRead(0x101);
    cable_sendPacket(&p);
    for (int i = 0; i < 3; ++i) {
        cable_response();
    }
    EXPECT_EQ(setupAnswers, 1);
    EXPECT_EQ(lastSource, UID_ALL);
}

// The link's view of its cable, step by step: what cable_open returns, and
// whether the cable counts as lost or missing afterwards.
TEST_F(CableLink, AMissingOrPulledCableIsLostUntilACableOpensAgain)
{
    struct Step {
        const char* name;
        int (*act)();
        int result;
        bool lost, missing;
        int newFaults;  // counted by cable_faults
        int opens;      // "Error FT_OpenEx" lines printed: tries that failed
    };
    static Packet p;
    p = setupRead(0x101);
    const auto send = [] { return cable_sendPacket(&p); };
    struct Case {
        const char* line;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"shutter uid=101 addr=1\n",
         {{"open", cable_open, 0, false, false, 0, 0}, {"send", send, 20, false, false, 0, 0},
          {"free", cable_free, -1, false, false, 0, 0}}},
        {"cables 0\n",
         {{"open", cable_open, -1, true, true, 1, 1},
          {"no second try before the free", cable_open, -1, true, true, 0, 0},
          {"nor when sending", send, -1, true, true, 0, 0},
          {"free", cable_free, -1, true, true, 0, 0},
          {"tries again after it", cable_open, -1, true, true, 1, 1}}},
        // The break is the first write, the packet the second.
        {"shutter uid=101 addr=1\nunplug after=2\n",
         {{"open", cable_open, 0, false, false, 0, 0}, {"send", send, -1, true, false, 1, 0},
          {"free", cable_free, -1, true, false, 0, 0},
          {"a pulled cable does not open", send, -1, true, true, 1, 1}}},
        {"shutter uid=101 addr=1\nunplug open=2\n",
         {{"open", cable_open, 0, false, false, 0, 0}, {"free", cable_free, -1, false, false, 0, 0},
          {"pulled while closed", cable_open, -1, true, true, 1, 1}}},
    };
    for (const Case& c : cases) {
        describe(c.line);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(c.line) + step.name);
            const int faultsBefore = cable_faults();
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            EXPECT_EQ(step.act(), step.result);
            testing::internal::GetCapturedStderr();
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(cable_lost(), step.lost);
            EXPECT_EQ(cable_missing(), step.missing);
            EXPECT_EQ(cable_faults() - faultsBefore, step.newFaults);
            int opens = 0;
            for (size_t at = out.find("Error FT_OpenEx("); at != std::string::npos;
                 at = out.find("Error FT_OpenEx(", at + 1)) {
                ++opens;
            }
            EXPECT_EQ(opens, step.opens) << out;
        }
        cable_free();
    }
}

// A cable that opens again ends the lost state: the next request starts afresh.
TEST_F(CableLink, OpeningACableAgainEndsTheLostState)
{
    describe("cables 0\n");
    testing::internal::CaptureStdout();
    cable_open();
    cable_free();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(cable_lost());
    describe("shutter uid=101 addr=1\n");  // plugged in
    EXPECT_EQ(cable_open(), 0);
    EXPECT_FALSE(cable_lost());
    EXPECT_FALSE(cable_missing());
}

TEST_F(CableLink, TextMatchingWithoutTriesOrCableFindsNothing)
{
    describe("\n");
    EXPECT_EQ(waitForResponse_clr("AB", 0, 1), 0);
    EXPECT_EQ(checkResponse("AB"), 0);
}

}  // namespace
