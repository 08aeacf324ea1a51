/*
 * Checks SimLine, a simulated serial line, by calling it at given times in nanoseconds. write
 * queues bytes that leave one after another, each at the baud of its own write. advance and the
 * count queries move the line forward, and callbacks set in the fixture collect every completed
 * group and answer. At 250000 baud a byte takes 11 bits of 4 us, 44 us; at 15625 baud it takes 11
 * bits of 64 us, 704 us. The noise tests build their own line and check that stray bytes are
 * spread out and repeat exactly from run to run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/sim_line.h"

namespace {

// Times throughout are nanoseconds, so US and MS are one microsecond and one millisecond.
constexpr int64_t US = 1000;
constexpr int64_t MS = 1000000;

// A line that keeps what it hands on.
class LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each completed group and answer is copied, so a test can inspect them after advance or a
        // count query has moved the line forward.
        line.onGroup([this](const SimTxGroup& g) { groups.push_back(g); });
        line.onAnswer([this](uint32_t uid, int64_t start, const std::vector<uint8_t>& bytes) {
            answers.push_back({uid, start, bytes});
        });
    }
    void write(int64_t now, uint32_t baud, std::vector<uint8_t> bytes)
    {
        // write takes a pointer and a count; the vector parameter keeps the buffer alive for the
        // call.
        line.write(now, baud, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // The break of the port driver: a 0x00 at 15625 baud written at now.
    void writeBreak(int64_t now) { write(now, 15625, {0x00}); }

    struct Answered {
        uint32_t uid;
        int64_t start;
        std::vector<uint8_t> bytes;
    };
    SimLine line;
    std::vector<SimTxGroup> groups;
    std::vector<Answered> answers;
};

TEST_F(LineTest, TxCountFallsAsEachLastStopBitLeaves)
{
    write(0, 250000, {1, 2, 3});
    // Three bytes at 44 us each leave at 44, 88 and 132 us; one nanosecond before each of those
    // times the byte still counts.
    const struct {
        int64_t at;
        uint32_t left;
    } cases[] = {{0, 3}, {44 * US - 1, 3}, {44 * US, 2}, {88 * US, 1}, {132 * US - 1, 1}, {132 * US, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(line.txCount(c.at), c.left) << "at " << c.at;
    }
}

TEST_F(LineTest, BytesKeepTheBaudOfTheirWriteAndQueueBehindEarlierOnes)
{
    write(0, 15625, {0xFF});         // 704 us
    write(10 * US, 250000, {0xFF});  // waits for the first: 704..748 us
    // The slow byte ends at 704 us, and the fast one waits behind it rather than starting at 10
    // us, so it ends 44 us later at 748 us.
    EXPECT_EQ(line.txCount(703 * US), 2u);
    EXPECT_EQ(line.txCount(704 * US), 1u);
    EXPECT_EQ(line.txCount(748 * US), 0u);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].baud, 15625u);
    EXPECT_EQ(groups[1].baud, 250000u);
    EXPECT_EQ(groups[1].start, 704 * US);
}

TEST_F(LineTest, FirstStartBitFallsOnAWholeMicrosecond)
{
    // 1500 ns is not on a whole microsecond, so the start bit waits until 2 us and the byte ends
    // 44 us later, at 46 us.
    write(1500, 250000, {0x55});
    line.advance(1 * MS);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].start, 2 * US);
    EXPECT_EQ(groups[0].end, 46 * US);
}

TEST_F(LineTest, FrameAfterBreakCarriesBreakAndMarkAfterBreak)
{
    // A 0x00 at 15625 baud holds the line low for the start bit and eight data bits, 9 × 64 = 576
    // us, which becomes breakNs.
    writeBreak(0);
    line.advance(704 * US);
    EXPECT_TRUE(groups.empty()) << "a break alone is no group";
    write(11020 * US, 250000, {0x91, 0x5E, 0x3C});
    line.advance(11020 * US + 132 * US - 1);
    EXPECT_TRUE(groups.empty()) << "complete only when the last stop bit has passed";
    line.advance(11020 * US + 132 * US);
    ASSERT_EQ(groups.size(), 1u);
    const SimTxGroup& f = groups[0];
    EXPECT_TRUE(f.frame);
    EXPECT_EQ(f.breakNs, 576 * US);
    // The mark after break runs from the end of the low period at 576 us to the next start bit at
    // 11020 us.
    EXPECT_EQ(f.mabNs, (11020 - 576) * US);
    EXPECT_EQ(f.start, 11020 * US);
    EXPECT_EQ(f.bytes, (std::vector<uint8_t>{0x91, 0x5E, 0x3C}));
}

TEST_F(LineTest, OnlyALowPeriodOf88UsOrMoreIsABreak)
{
    const struct {
        uint32_t baud;
        uint8_t value;
        bool isBreak;
    } cases[] = {
        {15625, 0x00, true},   // 576 us
        {15625, 0xFE, true},   // start bit and bit 0: 128 us
        {15625, 0xFF, false},  // the start bit alone: 64 us
        {250000, 0x00, false}, // 36 us
        {100000, 0x00, true},  // 90 us
        {125000, 0x00, false}, // 72 us
    };
    // Each case writes its byte, then a 250000-baud frame 2 ms later. If the byte was a break,
    // that frame is the only group and has frame set; otherwise the lone byte comes out first as a
    // group of its own.
    int64_t t = 0;
    for (const auto& c : cases) {
        groups.clear();
        write(t, c.baud, {c.value});
        write(t + 2 * MS, 250000, {0x00, 0x07});
        // Cases are 4 ms apart, so each one has finished and the line is idle before the next
        // begins.
        t += 4 * MS;
        line.advance(t);
        ASSERT_FALSE(groups.empty());
        const SimTxGroup& last = groups.back();
        EXPECT_EQ(last.frame, c.isBreak) << c.baud << " " << int(c.value);
        EXPECT_EQ(groups.size(), c.isBreak ? 1u : 2u) << "the byte that is no break is a group of its own";
    }
}

TEST_F(LineTest, IdleLineEndsAGroupAndLaterBytesFormAnotherWithoutBreak)
{
    writeBreak(0);
    // The three bytes written at 11 ms leave until 11.132 ms, so byte 3, written at 11.1 ms,
    // follows straight on and joins the frame; the bytes at 12 ms come after the line has been
    // idle.
    write(11 * MS, 250000, {0x00, 1, 2});
    write(11 * MS + 100 * US, 250000, {3});  // queued while the frame leaves
    write(12 * MS, 250000, {4, 5});          // after an idle gap
    line.advance(13 * MS);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(groups[0].frame);
    EXPECT_EQ(groups[0].bytes, (std::vector<uint8_t>{0x00, 1, 2, 3}));
    EXPECT_FALSE(groups[1].frame);
    EXPECT_EQ(groups[1].baud, 250000u);
    EXPECT_EQ(groups[1].bytes, (std::vector<uint8_t>{4, 5}));
}

TEST_F(LineTest, ANewBreakEndsTheFrameBeforeIt)
{
    writeBreak(0);
    write(11 * MS, 250000, {0x00, 9});
    // The break byte after 9 closes the first group and opens the frame that the bytes at 30 ms
    // complete; the break itself belongs to neither group.
    write(11 * MS, 15625, {0x00});  // queued straight behind the frame
    write(30 * MS, 250000, {0x00, 8});
    line.advance(31 * MS);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].bytes, (std::vector<uint8_t>{0x00, 9}));
    EXPECT_TRUE(groups[1].frame);
    EXPECT_EQ(groups[1].bytes, (std::vector<uint8_t>{0x00, 8}));
}

TEST_F(LineTest, EchoReturnsEachByteOnceItHasLeft)
{
    line.setEcho(true);
    // Echo of 0xA1 appears once its last stop bit passes at 44 us; read then takes both bytes and
    // empties the receive side.
    write(0, 250000, {0xA1, 0xA2});
    EXPECT_EQ(line.rxCount(43 * US), 0u);
    EXPECT_EQ(line.rxCount(44 * US), 1u);
    uint8_t got[4] = {};
    EXPECT_EQ(line.read(100 * US, got, 4), 2u);
    EXPECT_EQ(got[0], 0xA1);
    EXPECT_EQ(got[1], 0xA2);
    EXPECT_EQ(line.rxCount(200 * US), 0u);
}

TEST_F(LineTest, WithoutEchoNothingComesBack)
{
    write(0, 250000, {0xA1, 0xA2});
    EXPECT_EQ(line.rxCount(1 * MS), 0u);
}

TEST_F(LineTest, AnswerBytesArriveOneByOneAndAreReportedWhenComplete)
{
    // Answer bytes are timed like writes at 250000 baud and arrive at 46, 90 and 134 us; the
    // answer callback fires only when rxCount reaches the last of them.
    line.answer(0x101, 1500, {7, 8, 9});  // starts at 2 us
    EXPECT_EQ(line.rxCount(45 * US), 0u);
    EXPECT_EQ(line.rxCount(46 * US), 1u);
    EXPECT_EQ(line.nextEvent(46 * US), 90 * US);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(line.rxCount(134 * US), 3u);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].uid, 0x101u);
    EXPECT_EQ(answers[0].start, 2 * US);
    EXPECT_EQ(answers[0].bytes, (std::vector<uint8_t>{7, 8, 9}));
    uint8_t got[2] = {};
    EXPECT_EQ(line.read(134 * US, got, 2), 2u) << "a read takes no more than asked";
    EXPECT_EQ(line.rxCount(134 * US), 1u);
}

TEST_F(LineTest, PurgeDropsWhatHasNotStartedAndWhatWasReceived)
{
    line.setEcho(true);
    // By 100 us bytes 1 and 2 have left and echoed, and byte 3 runs from 88 to 132 us. purge
    // clears the received bytes and drops 4 and 5 but lets byte 3 finish, so idleAt is 132 us.
    write(0, 250000, {1, 2, 3, 4, 5});
    EXPECT_EQ(line.rxCount(100 * US), 2u);
    line.purge(100 * US);  // byte 3 is on the wire
    EXPECT_EQ(line.rxCount(100 * US), 0u);
    EXPECT_EQ(line.txCount(100 * US), 1u);
    EXPECT_EQ(line.idleAt(), 132 * US);
    line.advance(1 * MS);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
    write(1 * MS, 250000, {6});
    EXPECT_EQ(line.txCount(1 * MS), 1u) << "the line takes new bytes after a purge";
}

TEST_F(LineTest, NextEventIsTheNextByteToLeaveOrNever)
{
    // With nothing queued nextEvent gives SIM_NEVER; with bytes queued it gives the time the next
    // one finishes.
    EXPECT_EQ(line.nextEvent(0), SIM_NEVER);
    write(0, 250000, {1, 2});
    EXPECT_EQ(line.nextEvent(0), 44 * US);
    EXPECT_EQ(line.nextEvent(44 * US), 88 * US);
    EXPECT_EQ(line.nextEvent(88 * US), SIM_NEVER);
}

// One stray byte as the noise callback sees it: when it arrived and its value. The defaulted
// equality lets two whole runs be compared.
struct Stray {
    int64_t at;
    uint8_t value;
    bool operator==(const Stray&) const = default;
};

// The stray bytes a line with this much noise receives in its first second.
std::vector<Stray> strayBytesOfOneSecond(unsigned perSecond)
{
    // Runs a fresh line to one nanosecond before 1 s; every stray byte seen must also be waiting
    // in the receive count.
    SimLine line;
    std::vector<Stray> seen;
    line.onNoise([&](int64_t at, uint8_t value) { seen.push_back({at, value}); });
    line.setNoise(perSecond);
    line.advance(1000 * MS - 1);
    EXPECT_EQ(line.rxCount(1000 * MS - 1), seen.size());
    return seen;
}

TEST(LineNoise, NStrayBytesASecondEachWithinItsOwnNthOfASecond)
{
    for (unsigned perSecond : {1u, 7u, 1000u}) {
        const std::vector<Stray> seen = strayBytesOfOneSecond(perSecond);
        ASSERT_EQ(seen.size(), perSecond);
        // Slots are a whole second divided by the rate, using integer division: at 7 a second each
        // is 142857142 ns wide, and byte k must fall inside slot k.
        const int64_t period = 1000 * MS / perSecond;
        for (size_t k = 0; k < seen.size(); ++k) {
            EXPECT_GE(seen[k].at, static_cast<int64_t>(k) * period) << perSecond << " byte " << k;
            EXPECT_LT(seen[k].at, static_cast<int64_t>(k + 1) * period) << perSecond << " byte " << k;
        }
    }
    EXPECT_TRUE(strayBytesOfOneSecond(0).empty());
}

TEST(LineNoise, SameBytesAtTheSameTimesInEveryRunButNotAllAlike)
{
    const std::vector<Stray> first = strayBytesOfOneSecond(1000);
    EXPECT_EQ(strayBytesOfOneSecond(1000), first);
    // Counts how often each value occurs, and how many of the 1000 bytes sit exactly at the start
    // of their 1 ms slot.
    int values[256] = {};
    int onSlotStart = 0;
    for (size_t k = 0; k < first.size(); ++k) {
        ++values[first[k].value];
        onSlotStart += first[k].at == static_cast<int64_t>(k) * MS;
    }
    EXPECT_LT(*std::max_element(values, values + 256), 20) << "values spread over the byte range";
    EXPECT_LT(onSlotStart, 5) << "times spread within their slots";
}

TEST_F(LineTest, StrayBytesAreReadLikeAnswersAndWakeAWaitingReader)
{
    line.setNoise(1);
    // With one stray byte a second, nextEvent from 0 is the moment that byte arrives.
    const int64_t at = line.nextEvent(0);
    ASSERT_LT(at, 1000 * MS);
    EXPECT_EQ(line.rxCount(at - 1), 0u);
    EXPECT_EQ(line.rxCount(at), 1u);
    EXPECT_GE(line.nextEvent(at), 1000 * MS) << "the next one falls in the next second";
    line.purge(at);
    EXPECT_EQ(line.rxCount(at), 0u);
}

}  // namespace
