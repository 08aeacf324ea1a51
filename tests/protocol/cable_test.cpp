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

TEST_F(CableLink, TextMatchingWithoutTriesOrCableFindsNothing)
{
    describe("\n");
    EXPECT_EQ(waitForResponse_clr("AB", 0, 1), 0);
    EXPECT_EQ(checkResponse("AB"), 0);
}

}  // namespace
