// A simulated converter answering DALI requests as a real one does: the
// answer bytes, what changes on its lamps, when it is busy, and what it does
// with requests to all, with a silent converter and with a stuck lamp.
#include <gtest/gtest.h>

#include <set>

#include "sim/sim_converter.h"
#include "sim_test_exchange.h"
#include "sim_test_frames.h"

namespace {

// The broadcast UID: converters act on requests sent to it but do not answer them.
constexpr uint32_t UID = 0x0C0A0001;
constexpr uint32_t ALL = 0xFFFFFFFF;

using Bytes = std::vector<uint8_t>;
using Params = std::array<uint8_t, SIM_LAMP_PARAMS>;

// An untouched lamp's parameters, in the order the lamp lines print them: phys, max, min, on,
// fail, fade. The first one, the physical minimum, stays at 85 through every write below.
const Params factory = {85, 254, 85, 254, 254, 0x07};

// The DALI payload: 3, 0x30, count, then the operation and its arguments.
Bytes dali(const Bytes& operation)
{
    Bytes payload = {3, 0x30, uint8_t(operation.size())};
    payload.insert(payload.end(), operation.begin(), operation.end());
    return payload;
}

// The framed answer a converter sends back, using the same 3, 0x30, count layout as the request.
Bytes answer(const Bytes& operation, uint32_t from = UID)
{
    return simAnswer(from, dali(operation));
}

class ConverterDali : public SimExchangeTest {
protected:
    void SetUp() override
    {
        SimExchangeTest::SetUp();
        config.device.uid = UID;
        config.device.addr = 100;
    }
    // Requests go to UID unless another target is given; RequestsToAll and RequestsToAnotherUid
    // pass ALL and UID + 1.
    Bytes request(const Bytes& operation, uint32_t to = UID) { return simRequest(to, dali(operation)); }
    static SimDaliState side(const SimConverter& c) { return c.converterState().dali; }
    static std::vector<Params> params(const SimConverter& c)
    {
        std::vector<Params> all;
        for (const SimLamp& lamp : side(c).lamps) {
            all.push_back(lamp.param);
        }
        return all;
    }
    static std::vector<uint32_t> longs(const SimConverter& c)
    {
        std::vector<uint32_t> all;
        for (const SimLamp& lamp : side(c).lamps) {
            all.push_back(lamp.longAddr);
        }
        return all;
    }
    // The status a request ending at t gets.
    Bytes statusAt(SimConverter& c, int64_t t)
    {
        // end is the time the request frame ends; the converter judges whether it is still busy
        // against it.
        end = t;
        return ask(c, request({3}));
    }
    SimConverterConfig config;
};

TEST_F(ConverterDali, StatusReportsIdleAndTheLampCountOneMillisecondAfterTheRequest)
{
    for (int lamps : {0, 4, 253}) {
        config.lamps = lamps;
        SimConverter c(config);
        end = 10 * MS + 7;
        // A status answer is operation 3, a busy flag of 0 or 1, then the lamp count.
        EXPECT_EQ(ask(c, request({3})), answer({3, 0, uint8_t(lamps)})) << lamps;
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].uid, UID);
        // The answer time is pinned exactly: a request ending at 10*MS+7 is answered starting at
        // 11*MS+1000.
        EXPECT_EQ(answers[0].start, 11 * MS + 1000);
    }
}

TEST_F(ConverterDali, EntryReadAnswersShortAndLongAddressLowByteFirst)
{
    config.lamps = 70;
    SimConverter c(config);
    const SimDaliState s = side(c);
    // With 70 lamps, those from index 64 on have no short address and read back 255. The long
    // address follows in three bytes, low byte first.
    for (uint8_t i : {0, 1, 63, 64, 69}) {
        const uint32_t l = s.lamps[i].longAddr;
        const uint8_t shortAddr = i < 64 ? i : 255;  // DALI has 64 short addresses
        EXPECT_EQ(ask(c, request({4, i})), answer({4, i, shortAddr, uint8_t(l), uint8_t(l >> 8), uint8_t(l >> 16)}))
            << int(i);
    }
    // Index 70 is past the lamps, and 254 is not an entry index, so neither read gets an answer.
    exchanges(c, {
        {"index past the lamps", request({4, 70}), {}},
        {"index 254 is no entry", request({4, 254}), {}},
    });
}

TEST_F(ConverterDali, ShortAddressChangeIsAcknowledgedAndReadBack)
{
    const struct {
        const char* what;
        Bytes operation;
        Bytes answer;
        int shortAddr;  // lamp 2's afterwards
    } cases[] = {
        {"to 9", {4, 2, 9}, answer({4}), 9},
        {"to 63", {4, 2, 63}, answer({4}), 63},
        {"to 255, none", {4, 2, 255}, answer({4}), 255},
        {"64 is no short address", {4, 2, 64}, {}, 2},
        {"254 is no short address", {4, 2, 254}, {}, 2},
        {"index past the lamps", {4, 4, 9}, {}, 2},
    };
    // A change is acknowledged with operation 4 alone. Short addresses 0..63 and 255 are accepted.
    // 64, 254 and an index past the lamps get no answer and leave lamp 2 at its starting short
    // address 2. Lamp 1 is never touched.
    for (const auto& k : cases) {
        SimConverter c(config);
        EXPECT_EQ(ask(c, request(k.operation)), k.answer) << k.what;
        EXPECT_EQ(side(c).lamps[2].shortAddr, k.shortAddr) << k.what;
        EXPECT_EQ(side(c).lamps[1].shortAddr, 1) << k.what;
    }
    SimConverter c(config);
    ask(c, request({4, 2, 9}));
    const uint32_t l = side(c).lamps[2].longAddr;
    // An entry read after the change returns short address 9 next to the unchanged long address.
    EXPECT_EQ(ask(c, request({4, 2})), answer({4, 2, 9, uint8_t(l), uint8_t(l >> 8), uint8_t(l >> 16)}));
}

TEST_F(ConverterDali, FetchAnswersTheLampWhoseReadWasStartedLast)
{
    SimConverter c(config);
    // Fetch answers for the lamp of the last accepted read start and nothing before one; a start
    // past the lamps changes nothing. Each fetch reads the lamp's current parameters, so a write
    // between start and fetch shows up.
    exchanges(c, {
        {"fetch before any read", request({5}), {}},
        {"start past the lamps", request({5, 4, 0}), {}},
        {"still nothing to fetch", request({5}), {}},
        {"start lamp 1", request({5, 1, 0}), answer({5})},
        {"fetch lamp 1", request({5}), answer({5, 1, 85, 254, 85, 254, 254, 0x07})},
        {"write lamp 1", request({6, 1, 200, 10, 150, 100, 0x34}), answer({6})},
        {"fetch shows what it holds now", request({5}), answer({5, 1, 85, 200, 10, 150, 100, 0x34})},
        {"start lamp 3, second byte not looked at", request({5, 3, 9}), answer({5})},
        {"fetch lamp 3", request({5}), answer({5, 3, 85, 254, 85, 254, 254, 0x07})},
        {"fetch again", request({5}), answer({5, 3, 85, 254, 85, 254, 254, 0x07})},
        {"a start past the lamps keeps the last", request({5, 200, 0}), {}},
        {"fetch lamp 3 still", request({5}), answer({5, 3, 85, 254, 85, 254, 254, 0x07})},
    });
}

TEST_F(ConverterDali, ParameterWriteToOneLampOrAllLeavesThePhysicalMinimum)
{
    const Params written = {85, 200, 10, 150, 100, 0x34};
    const struct {
        const char* what;
        Bytes operation;
        Bytes answer;
        std::vector<Params> after;
    } cases[] = {
        {"lamp 2", {6, 2, 200, 10, 150, 100, 0x34}, answer({6}), {factory, factory, written, factory}},
        {"all lamps", {6, 254, 200, 10, 150, 100, 0x34}, answer({6}), {written, written, written, written}},
        {"index past the lamps", {6, 4, 200, 10, 150, 100, 0x34}, {}, {factory, factory, factory, factory}},
        {"index 255 is not all", {6, 255, 200, 10, 150, 100, 0x34}, {}, {factory, factory, factory, factory}},
        {"levels taken as written", {6, 0, 0, 255, 1, 2, 0xF0}, answer({6}),
         {{85, 0, 255, 1, 2, 0xF0}, factory, factory, factory}},
    };
    // Index 254 writes all lamps; 255 and indexes past the lamps are refused without an answer.
    // The five written values replace every parameter but the first, which stays 85. Levels 0 and
    // 255 are taken as written, without clamping.
    for (const auto& k : cases) {
        SimConverter c(config);
        EXPECT_EQ(ask(c, request(k.operation)), k.answer) << k.what;
        EXPECT_EQ(params(c), k.after) << k.what;
    }
}

TEST_F(ConverterDali, StuckLampKeepsItsParametersButTheWriteIsAcknowledged)
{
    // Lamp 2 is stuck: writes to it are acknowledged but not applied, whether sent to it alone or
    // to all lamps.
    config.stuck = {2};
    SimConverter c(config);
    const Params written = {85, 200, 10, 150, 100, 0x34};
    exchanges(c, {
        {"all lamps", request({6, 254, 200, 10, 150, 100, 0x34}), answer({6})},
        {"the stuck one alone", request({6, 2, 1, 1, 1, 1, 0x11}), answer({6})},
        {"start reading it", request({5, 2, 0}), answer({5})},
        {"it reports its old parameters", request({5}), answer({5, 2, 85, 254, 85, 254, 254, 0x07})},
    });
    EXPECT_EQ(params(c), (std::vector<Params>{written, written, factory, written}));
}

TEST_F(ConverterDali, LampWithAStuckShortAddressKeepsItButTheChangeIsAcknowledged)
{
    // stuckShort is separate from stuck: lamp 1 keeps its short address, but it is not flagged
    // stuck.
    config.stuckShort = {1};
    SimConverter c(config);
    exchanges(c, {
        {"the stuck one", request({4, 1, 9}), answer({4})},
        {"another", request({4, 2, 9}), answer({4})},
    });
    EXPECT_EQ(side(c).lamps[1].shortAddr, 1);
    EXPECT_EQ(side(c).lamps[2].shortAddr, 9);
    EXPECT_FALSE(side(c).lamps[1].stuck) << "its parameters still take a write";
}

TEST_F(ConverterDali, SearchRandomizeAndReadStartKeepItBusyForItsBusyTime)
{
    config.busyMs = 500;
    const Bytes starters[] = {{1}, {2}, {5, 0, 0}};
    for (const Bytes& starter : starters) {
        SimConverter c(config);
        // Idle before anything starts: status 3, 0, 4.
        EXPECT_EQ(statusAt(c, 10 * MS), answer({3, 0, 4}));
        end = 20 * MS;
        EXPECT_EQ(ask(c, request(starter)), answer({starter[0]}));
        // Started at 20 ms with busyMs 500, it stays busy until 520 ms: one tick before reads busy
        // 1, and exactly 520 ms reads 0.
        EXPECT_EQ(statusAt(c, 520 * MS - 1), answer({3, 1, 4})) << int(starter[0]);
        EXPECT_EQ(statusAt(c, 520 * MS), answer({3, 0, 4})) << int(starter[0]);
    }
}

TEST_F(ConverterDali, OtherOperationsAndABusyTimeOfZeroLeaveItIdle)
{
    const struct {
        unsigned busyMs;
        Bytes operation;
    } cases[] = {
        {500, {3}}, {500, {4, 0}}, {500, {4, 0, 7}}, {500, {5}}, {500, {6, 254, 1, 1, 1, 1, 1}},
        {0, {1}},   {0, {2}},      {0, {5, 0, 0}},
    };
    for (const auto& k : cases) {
        config.busyMs = k.busyMs;
        SimConverter c(config);
        end = 10 * MS;
        ask(c, request(k.operation));
        EXPECT_EQ(statusAt(c, 10 * MS + 1), answer({3, 0, 4})) << int(k.operation[0]) << " busy=" << k.busyMs;
    }
}

TEST_F(ConverterDali, BusyConverterStillActsOnRequests)
{
    // Being busy does not block requests: search and write are acknowledged and applied while
    // status reports busy 1.
    config.busyMs = 5000;
    SimConverter c(config);
    exchanges(c, {
        {"search", request({2}), answer({2})},
        {"write", request({6, 0, 1, 1, 1, 1, 1}), answer({6})},
        {"status", request({3}), answer({3, 1, 4})},
    });
    EXPECT_EQ(params(c)[0], (Params{85, 1, 1, 1, 1, 1}));
}

TEST_F(ConverterDali, RequestsToAllActWithoutAnswering)
{
    config.busyMs = 500;
    SimConverter c(config);
    const std::vector<uint32_t> before = longs(c);
    // Broadcast requests act but get no answer. Randomize changes the long addresses and sets
    // busyUntil, and the short-address change and the write to all lamps apply. Status and entry
    // read to all answer nothing.
    exchanges(c, {
        {"randomize", request({1}, ALL), {}},
        {"short address", request({4, 1, 40}, ALL), {}},
        {"write all", request({6, 254, 9, 8, 7, 6, 0x55}, ALL), {}},
        {"status", request({3}, ALL), {}},
        {"entry", request({4, 0}, ALL), {}},
    });
    const SimDaliState s = side(c);
    EXPECT_NE(longs(c), before);
    EXPECT_EQ(s.lamps[1].shortAddr, 40);
    EXPECT_EQ(params(c)[3], (Params{85, 9, 8, 7, 6, 0x55}));
    EXPECT_GT(s.busyUntil, 0);
}

TEST_F(ConverterDali, RequestsToAnotherUidAreNotTaken)
{
    // Requests to UID + 1 neither act nor get an answer: long addresses and parameters stay as
    // built.
    SimConverter c(config);
    const std::vector<uint32_t> before = longs(c);
    exchanges(c, {
        {"randomize", request({1}, UID + 1), {}},
        {"write all", request({6, 254, 9, 8, 7, 6, 0x55}, UID + 1), {}},
        {"status", request({3}, UID + 1), {}},
    });
    EXPECT_EQ(longs(c), before);
    EXPECT_EQ(params(c)[0], factory);
}

TEST_F(ConverterDali, SilentConverterActsButAnswersNothing)
{
    // silent suppresses every answer, while writes and short-address changes still apply.
    config.device.silent = true;
    SimConverter c(config);
    exchanges(c, {
        {"status", request({3}), {}},
        {"entry", request({4, 0}), {}},
        {"write", request({6, 0, 9, 8, 7, 6, 0x55}), {}},
        {"short address", request({4, 0, 33}), {}},
    });
    EXPECT_EQ(params(c)[0], (Params{85, 9, 8, 7, 6, 0x55}));
    EXPECT_EQ(side(c).lamps[0].shortAddr, 33);
}

TEST_F(ConverterDali, RequestsOfAnotherFormAreNotActedOn)
{
    SimConverter c(config);
    const struct {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"count 0", {3, 0x30, 0, 3}},
        {"count beyond the payload", {3, 0x30, 3, 4, 0}},
        {"no operation", {3, 0x30, 1}},
        {"status with an argument", dali({3, 0})},
        {"randomize with an argument", dali({1, 0})},
        {"entry with three arguments", dali({4, 0, 5, 5})},
        {"read start with one argument", dali({5, 0})},
        {"write with four levels", dali({6, 254, 1, 1, 1, 1})},
        {"operation 7", dali({7})},
        {"operation 0", dali({0})},
        {"application 0x31", {3, 0x31, 1, 3}},
    };
    // Each malformed form must get no answer and change nothing. This covers count 0, a count past
    // the payload's end, a wrong argument count for an operation, operations 0 and 7, and
    // application 0x31.
    const std::vector<uint32_t> before = longs(c);
    for (const auto& k : cases) {
        EXPECT_EQ(ask(c, simRequest(UID, k.payload)), Bytes{}) << k.what;
    }
    EXPECT_EQ(longs(c), before);
    EXPECT_EQ(params(c), (std::vector<Params>(4, factory)));
    // readLamp stays -1 because the read start with one argument was not taken.
    EXPECT_EQ(side(c).readLamp, -1);
    // The count bounds the operation: with count 1 the trailing 99 lies outside it and is ignored,
    // so the status still answers.
    EXPECT_EQ(ask(c, simRequest(UID, {3, 0x30, 1, 3, 99})), answer({3, 0, 4})) << "bytes after the count ignored";
}

// Long addresses depend on the UID, not on the run. Two converters with one UID draw the same
// addresses, a different UID draws others, and randomize gives both the same new set.
TEST_F(ConverterDali, LongAddressesAreDistinct24BitAndTheSameInEveryRun)
{
    config.lamps = 253;
    SimConverter a(config);
    SimConverter b(config);
    config.device.uid = UID + 1;
    SimConverter other(config);
    EXPECT_EQ(longs(a), longs(b));
    EXPECT_NE(longs(a), longs(other)) << "another converter draws other addresses";
    const std::vector<uint32_t> first = longs(a);
    for (SimConverter* c : {&a, &b}) {
        EXPECT_EQ(ask(*c, request({1})), answer({1}));
    }
    EXPECT_EQ(longs(a), longs(b)) << "randomize draws the same in every run";
    EXPECT_NE(longs(a), first);
    for (const std::vector<uint32_t>& drawn : {first, longs(a)}) {
        const std::set<uint32_t> distinct(drawn.begin(), drawn.end());
        EXPECT_EQ(distinct.size(), drawn.size());
        // Over 253 lamps, each drawn set is checked to be free of duplicates and to stay below
        // 0xFFFFFF.
        EXPECT_LT(*distinct.rbegin(), 0xFFFFFFu);
    }
}

}  // namespace
