/*
 * Drives the receiver through packet_receive with byte streams built by wirePacket, and replaces
 * every route's parse function with a recorder that copies each dispatched packet into deliveries.
 * The tests also read the receiver's buffer _packet and its fill count received directly. SetUp
 * empties that buffer with shiftData, because bytes held from one test would otherwise join the
 * stream of the next. The cases cover packets split across calls or joined in one call, noise and
 * foreign frames, bad checksums, damaged lengths that swallow later answers, and the table that
 * maps command codes to routes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "protocol/packet_parser.h"

namespace {

// One dispatched packet: the route whose recorder ran, and a copy of the bytes it was given.
struct Delivery {
    PacketRoute route;
    std::vector<uint8_t> bytes;  // the packet as the parse function saw it
};

// Shared by all recorders. It is cleared in SetUp and again in each loop that re-runs a case
// within one test.
std::vector<Delivery> deliveries;

// The route is fixed by the template argument, so one function body serves all routes. p->size()
// bytes are copied at call time, so the record keeps the packet as the parser saw it.
template <PacketRoute R>
void recordParse(Packet* p)
{
    deliveries.push_back({R, std::vector<uint8_t>(p->bytes, p->bytes + p->size())});
}

// Indexed by route: SetUp installs recorders[r] for route r, so the order must follow the
// PacketRoute values up to ROUTE_COUNT.
constexpr PacketParser recorders[ROUTE_COUNT] = {
    recordParse<ROUTE_SETUP>, recordParse<ROUTE_DISCOVERY>, recordParse<ROUTE_IDENTIFY>,
    recordParse<ROUTE_DALI>, recordParse<ROUTE_GENUID>};

// A wire packet from a device: header, payload, byte sum.
std::vector<uint8_t> wirePacket(std::vector<uint8_t> payload, uint32_t src = 0x12345678)
{
    // The source field is overwritten after packet_fillHeader so answers can differ by device.
    // packet_fillCrc comes last so its sum covers the payload.
    Packet p{};
    packet_fillHeader(&p, UID_ALL);
    p.put32(PKT_SRC, src);
    packet_fillData(&p, payload.data(), static_cast<int>(payload.size()));
    packet_fillCrc(&p);
    return std::vector<uint8_t>(p.bytes, p.bytes + p.size());
}

void feed(const std::vector<uint8_t>& bytes)
{
    packet_receive(bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// True when every byte from received up to PACKET_BUFFER_SIZE is zero. The tests use it to check
// that dropped bytes do not linger behind the fill mark.
bool tailIsZero()
{
    for (int i = received; i < PACKET_BUFFER_SIZE; ++i) {
        if (_packet[i] != 0) {
            return false;
        }
    }
    return true;
}

class PacketReceiver : public ::testing::Test {
protected:
    // Each shiftData call drops one byte, so the loop runs until received is 0.
    // DamagedAnswerDoesNotSwallowTheAnswersBehindIt calls SetUp again for each case to reset both
    // the buffer and the log.
    void SetUp() override
    {
        while (received > 0) {
            shiftData();
        }
        deliveries.clear();
        for (int r = 0; r < ROUTE_COUNT; ++r) {
            packet_setParser(static_cast<PacketRoute>(r), recorders[r]);
        }
    }
    void TearDown() override { packet_restoreParsers(); }
};

// The packet is 23 bytes (a 19-byte header and 4 bytes of payload). Chunks of 18 and 19 end just
// before and at the end of the header, and 22 leaves the last byte alone. The check at the top of
// each pass proves nothing is dispatched before the final byte.
TEST_F(PacketReceiver, SplitPacketIsDispatchedOnceAtItsLastByte)
{
    const std::vector<uint8_t> pkt = wirePacket({CMD_SETUP, 7, 8, 9});
    for (int chunk : {1, 3, 18, 19, 22}) {
        SCOPED_TRACE(chunk);
        deliveries.clear();
        for (size_t at = 0; at < pkt.size(); at += chunk) {
            EXPECT_TRUE(deliveries.empty()) << "dispatched before byte " << at;
            int n = static_cast<int>(std::min(pkt.size() - at, static_cast<size_t>(chunk)));
            packet_receive(pkt.data() + at, n);
        }
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].route, ROUTE_SETUP);
        EXPECT_EQ(deliveries[0].bytes, pkt);
    }
}

TEST_F(PacketReceiver, BackToBackPacketsInOneCallAreBothDispatched)
{
    const auto first = wirePacket({CMD_DISCOVERY}, 0xAAAA0001);
    const auto second = wirePacket({CMD_APPLICATION, 0x21, 5}, 0xAAAA0002);
    feed(concat(first, second));
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].bytes, first);
    EXPECT_EQ(deliveries[1].bytes, second);
}

// The noise holds false starts made of the frame-start bytes. The receiver must hunt through them
// byte by byte and still find the real packet that follows.
TEST_F(PacketReceiver, NoiseBeforeAPacketIsHuntedThrough)
{
    const std::vector<uint8_t> noise = {0x00, 0x91, 0x91, 0x5E, 0x00, 0x3C, 0xFD, 0x91, 0x5E, 0xFF};
    const auto pkt = wirePacket({CMD_SETUP, 1});
    feed(concat(noise, pkt));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].bytes, pkt);
}

// A frame with the right start bytes but FRAME_TYPE_LEVEL is held until the header is complete. At
// the 19th byte it is rejected by dropping only its first byte, which leaves 18 bytes with
// FRAME_START1 at the front. The rest of that frame must then not stop the next real packet from
// being dispatched.
TEST_F(PacketReceiver, OtherFrameTypeLosesItsFirstByteAtThe19thByte)
{
    std::vector<uint8_t> levelFrame(CRC_FRAME_SIZE, 0);
    levelFrame[0] = FRAME_START0;
    levelFrame[1] = FRAME_START1;
    levelFrame[2] = FRAME_START2;
    levelFrame[3] = FRAME_TYPE_LEVEL;

    packet_receive(levelFrame.data(), PACKET_HEADER_SIZE - 1);
    EXPECT_EQ(received, PACKET_HEADER_SIZE - 1) << "the frame start is held until the header is in";
    packet_receive(levelFrame.data() + PACKET_HEADER_SIZE - 1, 1);
    EXPECT_EQ(received, PACKET_HEADER_SIZE - 1);
    EXPECT_EQ(_packet[0], FRAME_START1);

    packet_receive(levelFrame.data() + PACKET_HEADER_SIZE, CRC_FRAME_SIZE - PACKET_HEADER_SIZE);
    const auto pkt = wirePacket({CMD_DISCOVERY});
    feed(pkt);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].bytes, pkt);
}

// The stored sum is moved up or down by one. The bad packet must be dropped, and none of its bytes
// may be left behind to stop the good packet that follows.
TEST_F(PacketReceiver, ChecksumOffByOneIsDroppedAndTheNextGoodPacketIsNot)
{
    for (int delta : {1, -1}) {
        SCOPED_TRACE(delta);
        deliveries.clear();
        auto bad = wirePacket({CMD_SETUP, 3});
        frame_put16(bad.data() + PKT_CRC, frame_get16(bad.data() + PKT_CRC) + delta);
        const auto good = wirePacket({CMD_SETUP, 4});
        feed(bad);
        EXPECT_TRUE(deliveries.empty());
        feed(good);
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].bytes, good);
    }
}

// The payload is PACKET_MAX_PAYLOAD bytes of varied values (i*37+1, wrapping at 256). Its first
// byte is CMD_SETUP so the packet routes, and the whole packet reaches PACKET_MAX_SIZE exactly.
TEST_F(PacketReceiver, LargestPacketIsDispatchedWhole)
{
    std::vector<uint8_t> payload(PACKET_MAX_PAYLOAD);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(i * 37 + 1);
    }
    payload[0] = CMD_SETUP;
    const auto pkt = wirePacket(payload);
    ASSERT_EQ(pkt.size(), static_cast<size_t>(PACKET_MAX_SIZE));
    feed(pkt);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].bytes, pkt);
}

// A good outer packet carrying a complete, valid inner packet followed by
// more bytes: the inner one is payload, never an answer of its own.
TEST_F(PacketReceiver, PacketInsideAGoodPacketIsNotTakenForAnAnswer)
{
    // The outer packet has a good sum and routes to discovery. After it is dispatched, received is
    // 0 and the tail is zero, so none of the inner packet's bytes are hunted through afterwards.
    const auto inner = wirePacket({CMD_SETUP}, 0xBBBB0002);
    std::vector<uint8_t> outerPayload = concat({CMD_DISCOVERY}, inner);
    outerPayload.resize(outerPayload.size() + 9, 0x00);
    feed(wirePacket(outerPayload, 0xBBBB0001));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].route, ROUTE_DISCOVERY);
    EXPECT_EQ(received, 0) << "the dispatched packet is dropped whole";
    EXPECT_TRUE(tailIsZero());

    const auto next = wirePacket({CMD_SETUP, 2});
    feed(next);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[1].bytes, next);
}

// Thirteen answers from different devices, as a poll reads them: 50 bytes at
// a time. Each is a setup answer carrying a DMX address.
std::vector<std::vector<uint8_t>> thirteenAnswers()
{
    // Answer i carries source 0x01000000+i and payload byte i, so each delivery can be matched to
    // its answer by position.
    std::vector<std::vector<uint8_t>> answers;
    for (uint8_t i = 1; i <= 13; ++i) {
        answers.push_back(wirePacket({CMD_SETUP, 14, 2, i, 0}, 0x01000000u + i));
    }
    return answers;
}

// The last read is shorter when the stream length is not a multiple of 50.
void feedIn50ByteReads(const std::vector<uint8_t>& stream)
{
    for (size_t at = 0; at < stream.size(); at += 50) {
        packet_receive(stream.data() + at, static_cast<int>(std::min<size_t>(50, stream.size() - at)));
    }
}

// A damaged answer that swallows the good ones behind it (its declared
// length takes their bytes) must not leave the receiver deaf: once it fails
// its check, the answers it held are found and handed on, and so is every
// answer after them.
TEST_F(PacketReceiver, DamagedAnswerDoesNotSwallowTheAnswersBehindIt)
{
    // lengthHit's length byte claims far more payload than follows, so its declared end covers the
    // answers behind it. lengthLowered claims 2 of its 8 payload bytes, so the stored sum no
    // longer matches and the unclaimed bytes sit as stray bytes ahead of the answers.
    std::vector<uint8_t> lengthHit = wirePacket({CMD_SETUP, 14, 2, 9, 0}, 0x01000099);
    lengthHit[PKT_LEN] = 0xFF;  // noise on the length byte
    std::vector<uint8_t> lengthLowered = wirePacket({CMD_SETUP, 14, 2, 9, 0, 1, 2, 3}, 0x01000099);
    lengthLowered[PKT_LEN] = 2;
    const struct {
        const char* what;
        std::vector<uint8_t> before;
    } cases[] = {
        {"answer cut off mid-packet",
         {0x91, 0x5E, 0x3C, 0xFD, 0xFF, 0xFF, 0xFF, 0x01, 0x41, 0x06, 0x03, 0x03, 0x11, 0x00}},
        {"length byte raised by noise", lengthHit},
        {"length byte lowered by noise", lengthLowered},
        {"start sequence alone", {0x91, 0x5E, 0x3C}},
        {"nothing", {}},
    };
    const auto answers = thirteenAnswers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::vector<uint8_t> stream = c.before;
        for (const auto& a : answers) {
            stream = concat(stream, a);
        }
        feedIn50ByteReads(stream);
        ASSERT_EQ(deliveries.size(), answers.size());
        for (size_t i = 0; i < answers.size(); ++i) {
            EXPECT_EQ(deliveries[i].bytes, answers[i]) << "answer " << i;
        }
    }
}

// An answer is handed on the moment its last byte arrives, also right after
// a damaged one that swallowed earlier answers.
TEST_F(PacketReceiver, AnswerBehindSwallowedOnesIsDispatchedAtItsLastByte)
{
    // The cut-off start can hold back answers only until a full packet's worth of bytes has
    // arrived. Once end reaches PACKET_MAX_SIZE, every answer fed so far must already be out, each
    // at its own last byte.
    const std::vector<uint8_t> cut = {0x91, 0x5E, 0x3C, 0xFD, 0xFF, 0xFF, 0xFF, 0x01, 0x41, 0x06, 0x03, 0x03, 0x11, 0x00};
    const auto answers = thirteenAnswers();
    feed(cut);
    size_t end = cut.size();
    for (size_t i = 0; i < answers.size(); ++i) {
        feed(answers[i]);
        end += answers[i].size();
        if (end >= PACKET_MAX_SIZE) {
            EXPECT_EQ(deliveries.size(), i + 1) << "answer " << i << " is complete";
        }
    }
    EXPECT_EQ(deliveries.size(), answers.size());
}

// shiftData returns the new fill count. For example, 5 bytes become 4, everything moves down one
// place, and the freed slot is zeroed.
TEST_F(PacketReceiver, ShiftDataDropsTheOldestAndKeepsTheTailZero)
{
    EXPECT_EQ(shiftData(), 0) << "an empty buffer stays empty";
    feed({0x91, 0x5E, 0x3C, 0xFD, 0x44});
    ASSERT_EQ(received, 5);
    EXPECT_EQ(shiftData(), 4);
    EXPECT_EQ(_packet[0], 0x5E);
    EXPECT_EQ(_packet[3], 0x44);
    EXPECT_TRUE(tailIsZero());
}

// One row of the dispatch table: a payload, and the route it must reach or -1 when it must be
// dropped.
struct RouteCase {
    std::vector<uint8_t> payload;
    int route;  // -1: dropped
};

class PacketRouting : public PacketReceiver, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(PacketRouting, CommandCodeChoosesTheParseFunction)
{
    const auto pkt = wirePacket(GetParam().payload);
    feed(pkt);
    if (GetParam().route < 0) {
        EXPECT_TRUE(deliveries.empty());
        return;
    }
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].route, GetParam().route);
    EXPECT_EQ(deliveries[0].bytes, pkt);
}

// CMD_SETUP and CMD_DISCOVERY route on the first byte alone. CMD_APPLICATION routes on its second
// byte: 0x20 and 0x2F go to identify, 0x31 to DALI and 0x1A to genuid. A missing second byte,
// 0x00, 0x40, 0xF2, commands 0 and 4, and an empty payload are all dropped.
INSTANTIATE_TEST_SUITE_P(
    DispatchTable, PacketRouting,
    ::testing::Values(RouteCase{{CMD_SETUP}, ROUTE_SETUP}, RouteCase{{CMD_SETUP, 0x20}, ROUTE_SETUP},
                      RouteCase{{CMD_DISCOVERY, 0x30, 1}, ROUTE_DISCOVERY},
                      RouteCase{{CMD_APPLICATION, 0x20}, ROUTE_IDENTIFY},
                      RouteCase{{CMD_APPLICATION, 0x2F, 9}, ROUTE_IDENTIFY},
                      RouteCase{{CMD_APPLICATION, 0x31}, ROUTE_DALI},
                      RouteCase{{CMD_APPLICATION, 0x1A}, ROUTE_GENUID},
                      RouteCase{{CMD_APPLICATION}, -1}, RouteCase{{CMD_APPLICATION, 0x00}, -1},
                      RouteCase{{CMD_APPLICATION, 0x40}, -1}, RouteCase{{CMD_APPLICATION, 0xF2}, -1},
                      RouteCase{{0}, -1}, RouteCase{{4, 0x20}, -1}, RouteCase{{}, -1}));

// A null parse function drops the packet without holding it. Reinstalling the recorder then
// restores delivery for the same packet.
TEST_F(PacketReceiver, RouteWithoutParseFunctionDropsThePacket)
{
    packet_setParser(ROUTE_DALI, nullptr);
    feed(wirePacket({CMD_APPLICATION, 0x30}));
    EXPECT_TRUE(deliveries.empty());

    packet_setParser(ROUTE_DALI, recorders[ROUTE_DALI]);
    feed(wirePacket({CMD_APPLICATION, 0x30}));
    EXPECT_EQ(deliveries.size(), 1u);
}

}  // namespace
