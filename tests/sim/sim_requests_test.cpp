// A simulated shutter answering request packets as a real one does: what it
// answers (byte-exact), when, under which UID, and what it changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/sim_shutter.h"
#include "sim_test_exchange.h"
#include "sim_test_frames.h"

namespace {

// UID is the shutter under test; ALL addresses every device.
constexpr uint32_t UID = 0x12345678;
constexpr uint32_t ALL = 0xFFFFFFFF;

using Bytes = std::vector<uint8_t>;

// The answer to a compare that includes the shutter: three 0xFF bytes, carrying no UID of their
// own.
const Bytes activity = {0xFF, 0xFF, 0xFF};

// Command 2, sub-command 2, then the bound as four bytes, least significant first; 0x12345677
// gives 77 56 34 12.
Bytes compare(uint32_t bound)
{
    return {2, 2, uint8_t(bound), uint8_t(bound >> 8), uint8_t(bound >> 16), uint8_t(bound >> 24)};
}

// start and mute share command 2; a mute is acknowledged by an answer carrying the same two bytes
// under the UID.
const Bytes start = {2, 1};
const Bytes mute = {2, 0};
const Bytes muteAck = simAnswer(UID, {2, 0});

// The answer to a setup read or write: every item, version 1.7 (as the
// shutters of these tests are set up).
Bytes setupAnswer(uint32_t uid, int addr, uint8_t loss, Bytes display, Bytes limit, uint8_t patchEn)
{
    // Items come as id, length and value: 14 is addr in two bytes, low byte first, then 13 loss, 2
    // display, 5 limit, 7 patchEn and 160 the version 1.7. An addr of 300 gives 0x2C 0x01.
    return simAnswer(uid, {1, 14, 2, uint8_t(addr), uint8_t(addr >> 8), 13, 1, loss, 2, 2, display[0], display[1],
                           5, 2, limit[0], limit[1], 7, 1, patchEn, 160, 2, 1, 7});
}

// One shutter on its own line; each request is a frame that ends at `end`.
class ShutterRequests : public SimExchangeTest {
protected:
    void SetUp() override
    {
        SimExchangeTest::SetUp();
        config.uid = UID;
        config.addr = 300;
        config.verMajor = 1;
        config.verMinor = 7;
        config.loss = 2;
        config.display[0] = 3;
        config.display[1] = 4;
        config.limit[0] = 5;
        config.limit[1] = 6;
    }
    // Each test may change config before it builds its shutters; SetUp gives every test the same
    // starting values.
    SimShutterConfig config;
};

TEST_F(ShutterRequests, DiscoveryComparesMuteAndStart)
{
    SimShutter s(config);
    // The shutter answers a compare only when its UID is above the bound or the compare names its
    // UID. A mute to ALL changes nothing, while a mute to its UID is acknowledged and keeps it
    // silent on compares until start.
    exchanges(s, {
        {"compare just below", simRequest(ALL, compare(UID - 1)), activity},
        {"compare at its UID", simRequest(ALL, compare(UID)), {}},
        {"compare above", simRequest(ALL, compare(0x80000000)), {}},
        {"compare to its UID", simRequest(UID, compare(0)), activity},
        {"compare to another UID", simRequest(UID + 1, compare(0)), {}},
        {"compare without its bound", simRequest(ALL, {2, 2, 0, 0, 0}), {}},
        {"mute to all", simRequest(ALL, mute), {}},
        {"still takes part", simRequest(ALL, compare(0)), activity},
        {"mute to another UID", simRequest(UID + 1, mute), {}},
        {"mute", simRequest(UID, mute), muteAck},
        {"muted: silent on compares", simRequest(ALL, compare(0)), {}},
        {"mute again", simRequest(UID, mute), muteAck},
        {"start", simRequest(ALL, start), {}},
        {"takes part again", simRequest(ALL, compare(0)), activity},
    });
    EXPECT_FALSE(s.state().muted);
}

TEST_F(ShutterRequests, TopBitUidAnswersEveryCompareBelowIt)
{
    config.uid = 0x80000001;
    SimShutter s(config);
    // UIDs compare as unsigned, so 0x80000001 is above both 0x7FFFFFFF and 0x80000000.
    exchanges(s, {
        {"above the signed range", simRequest(ALL, compare(0x7FFFFFFF)), activity},
        {"at 0x80000000", simRequest(ALL, compare(0x80000000)), activity},
        {"at its UID", simRequest(ALL, compare(0x80000001)), {}},
    });
}

TEST_F(ShutterRequests, NomuteAnswersComparesButIgnoresItsMute)
{
    config.nomute = true;
    SimShutter s(config);
    exchanges(s, {
        {"mute", simRequest(UID, mute), {}},
        {"compare", simRequest(ALL, compare(0)), activity},
        {"setup read", simRequest(UID, {1}), setupAnswer(UID, 300, 2, {3, 4}, {5, 6}, 0)},
    });
}

TEST_F(ShutterRequests, SilentActsButAnswersNothing)
{
    config.silent = true;
    SimShutter s(config);
    exchanges(s, {
        {"compare", simRequest(ALL, compare(0)), {}},
        {"mute", simRequest(UID, mute), {}},
        {"setup write", simRequest(UID, {1, 13, 1, 9}), {}},
        {"identify", simRequest(UID, {3, 0x20, 2, 0x98, 0x3A}), {}},
    });
    // The silent shutter still applied the loss write and counted the identify.
    EXPECT_EQ(s.state().loss, 9);
    EXPECT_EQ(s.state().identify, 1u);
}

TEST_F(ShutterRequests, DropLeavesOutItsShareOfAnswersButActsOnEveryRequest)
{
    const struct {
        unsigned drop;
        int fewest, most;  // answers of 1000
    } cases[] = {{0, 1000, 1000}, {2, 960, 995}, {50, 420, 580}, {100, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drop);
        config.drop = c.drop;
        SimShutter s(config);
        std::vector<bool> heard;
        for (int i = 0; i < 1000; ++i) {
            heard.push_back(!ask(s, simRequest(ALL, compare(0))).empty());
        }
        const auto answered = std::count(heard.begin(), heard.end(), true);
        EXPECT_GE(answered, c.fewest);
        EXPECT_LE(answered, c.most);
        // A second shutter with the same config must answer, and stay silent, at the very same
        // requests.
        SimShutter again(config);
        for (size_t i = 0; i < heard.size(); ++i) {
            ASSERT_EQ(!ask(again, simRequest(ALL, compare(0))).empty(), heard[i]) << "the same answers every run, " << i;
        }
    }
    config.drop = 100;
    SimShutter s(config);
    // Even at drop 100 the mute takes effect and the write sets the loss, though nothing is
    // answered.
    exchanges(s, {
        {"mute", simRequest(UID, mute), {}},
        {"muted all the same", simRequest(ALL, compare(0)), {}},
        {"setup write", simRequest(UID, {1, 13, 1, 9}), {}},
    });
    EXPECT_TRUE(s.state().muted);
    EXPECT_EQ(s.state().loss, 9);
}

TEST_F(ShutterRequests, EachUidLeavesOutOtherAnswers)
{
    // Two UIDs that differ by one, both at drop 50, must not leave out the same answers over 64
    // compares.
    std::vector<bool> heard[2];
    for (int d = 0; d < 2; ++d) {
        config.uid = UID + static_cast<uint32_t>(d);
        config.drop = 50;
        SimShutter s(config);
        for (int i = 0; i < 64; ++i) {
            heard[d].push_back(!ask(s, simRequest(ALL, compare(0))).empty());
        }
    }
    EXPECT_NE(heard[0], heard[1]);
}

TEST_F(ShutterRequests, OnlyWholePacketsWithARightSumToItsUidAreTaken)
{
    SimShutter s(config);
    Bytes badSum = simRequest(UID, {1});
    // Flipping the low bit of byte 16 leaves a packet whose sum no longer holds; otherType changes
    // byte 3 instead.
    badSum[16] ^= 1;
    Bytes cut = simRequest(UID, {1});
    cut.pop_back();
    Bytes longer = simRequest(UID, {1});
    longer.push_back(0x55);
    Bytes otherType = simRequest(UID, {1});
    otherType[3] = 0xFC;
    // A setup read to ALL gets no answer, while a byte past the payload is ignored and the read is
    // still answered.
    exchanges(s, {
        {"wrong sum", badSum, {}},
        {"cut short", cut, {}},
        {"other frame type", otherType, {}},
        {"to another UID", simRequest(UID + 1, {1}), {}},
        {"to all", simRequest(ALL, {1}), {}},
        {"empty payload", simRequest(UID, {}), {}},
        {"unknown command", simRequest(UID, {9, 1, 2}), {}},
        {"a byte after the payload", longer, setupAnswer(UID, 300, 2, {3, 4}, {5, 6}, 0)},
    });
}

TEST_F(ShutterRequests, SetupWriteChangesTheItemsItCarriesAndAnswersTheWholeSetup)
{
    const Bytes patch(128, 1);
    // A 128-byte item 6 followed by a loss of 1: the walk must step over the patch and still set
    // the loss.
    Bytes patchThenLoss = {1, 6, 128};
    patchThenLoss.insert(patchThenLoss.end(), patch.begin(), patch.end());
    patchThenLoss.insert(patchThenLoss.end(), {13, 1, 1});
    // Address 512 is taken but 513 and 0 are not, and a refused item does not stop the items after
    // it. The last case sets loss 0, then finds item 2 asking for 3 bytes with only 2 left, so the
    // walk stops and display stays 3 4.
    const struct {
        const char* what;
        Bytes payload;
        Bytes answer;
    } cases[] = {
        {"read", {1}, setupAnswer(UID, 300, 2, {3, 4}, {5, 6}, 0)},
        {"full write", {1, 14, 2, 0x2C, 0x01, 13, 1, 1, 2, 2, 7, 8, 5, 2, 9, 10, 7, 1, 1},
         setupAnswer(UID, 300, 1, {7, 8}, {9, 10}, 1)},
        {"address 512", {1, 14, 2, 0x00, 0x02}, setupAnswer(UID, 512, 2, {3, 4}, {5, 6}, 0)},
        {"address 513 is not taken", {1, 14, 2, 0x01, 0x02, 13, 1, 0}, setupAnswer(UID, 300, 0, {3, 4}, {5, 6}, 0)},
        {"address 0 is not taken", {1, 14, 2, 0, 0}, setupAnswer(UID, 300, 2, {3, 4}, {5, 6}, 0)},
        {"only the limit", {1, 5, 2, 0xFE, 0xFF}, setupAnswer(UID, 300, 2, {3, 4}, {0xFE, 0xFF}, 0)},
        {"the version cannot be written", {1, 160, 2, 9, 9}, setupAnswer(UID, 300, 2, {3, 4}, {5, 6}, 0)},
        {"an item of another length is stepped over", {1, 13, 2, 7, 7, 7, 1, 1},
         setupAnswer(UID, 300, 2, {3, 4}, {5, 6}, 1)},
        {"a patch is stepped over", patchThenLoss, setupAnswer(UID, 300, 1, {3, 4}, {5, 6}, 0)},
        {"an item reaching beyond the payload ends the walk", {1, 13, 1, 0, 2, 3, 7, 8},
         setupAnswer(UID, 300, 0, {3, 4}, {5, 6}, 0)},
    };
    for (const auto& c : cases) {
        SimShutter s(config);
        // Each case starts from a fresh shutter, so the writes of one case do not show in the
        // next.
        EXPECT_EQ(ask(s, simRequest(UID, c.payload)), c.answer) << c.what;
    }
}

// A device that reports only some items answers with those, in its own
// order, whatever the request carried; a write still sets what it carries.
TEST_F(ShutterRequests, ReportListNamesTheItemsOfEveryAnswer)
{
    // With a report list, answers carry only the listed items, in the list's order, whatever the
    // request wrote or asked for.
    const struct {
        const char* what;
        std::vector<int> report;
        Bytes payload;
        Bytes answer;
    } cases[] = {
        {"address and version", {14, 160}, {1}, simAnswer(UID, {1, 14, 2, 0x2C, 0x01, 160, 2, 1, 7})},
        {"in the device's order", {160, 2, 14}, {1}, simAnswer(UID, {1, 14, 2, 0x2C, 0x01, 2, 2, 3, 4, 160, 2, 1, 7})},
        {"a write of an item not reported", {14, 160}, {1, 13, 1, 9, 2, 2, 7, 8},
         simAnswer(UID, {1, 14, 2, 0x2C, 0x01, 160, 2, 1, 7})},
        {"the loss alone", {13}, {1, 14, 2, 9, 0}, simAnswer(UID, {1, 13, 1, 2})},
    };
    for (const auto& c : cases) {
        config.report = c.report;
        SimShutter s(config);
        EXPECT_EQ(ask(s, simRequest(UID, c.payload)), c.answer) << c.what;
        config.report = {};
        SimShutter all(config);
        ask(all, simRequest(UID, c.payload));
        // After the same request, the reporting shutter's stateLine must begin with that of a
        // shutter reporting everything, so writes of unreported items still take effect.
        EXPECT_EQ(s.stateLine().substr(0, all.stateLine().size()), all.stateLine())
            << c.what << ": the write sets the same whatever is reported";
    }
}

TEST_F(ShutterRequests, SetupWriteMovesTheShutterToItsNewAddress)
{
    SimShutter s(config);
    // After the shutter moves to address 9, a level frame to 300 is ignored and the one to 9 sets
    // the level, so levels counts one.
    ask(s, simRequest(UID, {1, 14, 2, 9, 0}));
    ask(s, simLevelFrame(300, 10));
    ask(s, simLevelFrame(9, 20));
    EXPECT_EQ(s.state().addr, 9);
    EXPECT_EQ(s.state().level, 20);
    EXPECT_EQ(s.state().levels, 1u);
}

TEST_F(ShutterRequests, IdentifyIsAnsweredAndCounted)
{
    SimShutter s(config);
    // Command 3 with 0x20 and a count byte of 2; without the count byte, or with 0x40 in place of
    // 0x20, the request is ignored.
    const Bytes identify = {3, 0x20, 2, 0x98, 0x3A};
    exchanges(s, {
        {"identify", simRequest(UID, identify), simAnswer(UID, {3, 0x20, 0})},
        {"again", simRequest(UID, identify), simAnswer(UID, {3, 0x20, 0})},
        {"to another UID", simRequest(UID + 1, identify), {}},
        {"without its count byte", simRequest(UID, {3, 0x20}), {}},
        {"another application", simRequest(UID, {3, 0x40, 0}), {}},
    });
    EXPECT_EQ(s.state().identify, 2u);
    // stateLine reports the identify count as a field of its own.
    EXPECT_NE(s.stateLine().find(" identify=2 "), std::string::npos) << s.stateLine();
}

Bytes assign(uint32_t uid)
{
    // Command 3, then 0x10, then a count of 4, then the new UID least significant byte first.
    return {3, 0x10, 4, uint8_t(uid), uint8_t(uid >> 8), uint8_t(uid >> 16), uint8_t(uid >> 24)};
}

TEST_F(ShutterRequests, UidAssignmentIsAnsweredUnderTheNewUid)
{
    SimShutter s(config);
    const uint32_t fresh = 0x344F70E4;
    // 0 and FFFFFFFF are refused as new UIDs, as are a count other than 4, too few UID bytes, and
    // a request to another UID; in each case the UID stays unchanged.
    exchanges(s, {
        {"to 0", simRequest(UID, assign(0)), {}},
        {"to FFFFFFFF", simRequest(UID, assign(ALL)), {}},
        {"count byte not 4", simRequest(UID, {3, 0x10, 3, 1, 2, 3, 4}), {}},
        {"cut short", simRequest(UID, {3, 0x10, 4, 1, 2, 3}), {}},
        {"to another UID", simRequest(UID + 1, assign(fresh)), {}},
    });
    EXPECT_EQ(s.uid(), UID);
    // The answer {3, 0x11, 0} already comes under the new UID, and answers records it there.
    EXPECT_EQ(ask(s, simRequest(UID, assign(fresh))), simAnswer(fresh, {3, 0x11, 0}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].uid, fresh) << "logged under the new UID";
    EXPECT_EQ(s.uid(), fresh);
    // rfind from position 0 checks that stateLine starts with the new UID.
    EXPECT_EQ(s.stateLine().rfind("uid=344F70E4 ", 0), 0u) << s.stateLine();
    exchanges(s, {
        {"the old UID is gone", simRequest(UID, {1}), {}},
        {"the new one answers", simRequest(fresh, mute), simAnswer(fresh, {2, 0})},
    });
}

TEST_F(ShutterRequests, AnswerStartsOneMillisecondAfterTheRequestsLastStopBit)
{
    SimShutter s(config);
    for (const Bytes& request : {simRequest(UID, {1}), simRequest(ALL, compare(0))}) {
        // end marks the request's last stop bit. 10 ms + 7 ns plus a 1 ms turnaround is 11 ms + 7
        // ns, which is rounded up to the next whole microsecond, 11.001 ms.
        end = 10 * MS + 7;  // not on a whole microsecond
        ask(s, request);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].start, 11 * MS + 1000) << "the first whole microsecond after the turnaround";
    }
}

}  // namespace
