// The DALI commands on the test line and the virtual clock: what each sends,
// how it waits for a busy or silent converter, broadcasts, and what the
// answers store.
#include <cstring>
#include <functional>

#include "dali/dali_line.h"
#include "driver/ftdi.h"

namespace {

using namespace dali_line;

constexpr uint32_t UID = 0x0C0A0001;
const dali_param written = {9, 200, 10, 150, 100, 0x73};

struct Requests {
    const char* name;
    std::function<int()> run;
    std::vector<std::vector<uint8_t>> payloads;  // every packet sent, in order
    int result;
};

const Requests requestRows[] = {
    {"randomize", [] { return app_dali_search(UID, 0xFF); }, {daliRequest({1})}, 1},
    {"randomize with flag 1", [] { return app_dali_search(UID, 1); }, {daliRequest({1})}, 1},
    {"search", [] { return app_dali_search(UID, 0); }, {daliRequest({2})}, 1},
    {"status", [] { return app_dali_read_status(UID); }, {statusRequest}, 1},
    {"wait for idle", [] { return app_dali_waitForDaliDone(UID); }, {statusRequest}, 0},
    {"short address", [] { return app_dali_setShort(UID, 7, 1); }, {statusRequest, daliRequest({4, 1, 7})}, 1},
    {"parameter read start",
     [] { return app_dali_readParam_cmd(UID, 0, 1); },
     {statusRequest, daliRequest({5, 1, 0})},
     1},
    {"parameter fetch", [] { return app_dali_readParam(UID); }, {statusRequest, daliRequest({5})}, 1},
    // physMin is never sent.
    {"parameter write",
     [] { return app_dali_setParam(UID, 1, &written); },
     {statusRequest, daliRequest({6, 1, 200, 10, 150, 100, 0x73})},
     1},
    {"parameter write to every lamp",
     [] { return app_dali_setParam(UID, DALI_ENTRY_ALL, &written); },
     {statusRequest, daliRequest({6, 254, 200, 10, 150, 100, 0x73})},
     1},
    {"list", [] { return app_dali_read(UID); }, {statusRequest, daliRequest({4, 0}), daliRequest({4, 1})}, 1},
};

class DaliCommands : public DaliLineTest {};

TEST_F(DaliCommands, EachCommandSendsItsRequestAfterTheIdleWaitItNeeds)
{
    for (const Requests& row : requestRows) {
        SCOPED_TRACE(row.name);
        describe("");
        converter({.uid = UID});
        EXPECT_EQ(quietly(row.run), row.result);
        EXPECT_EQ(sentPayloads(), row.payloads);
        for (const SentFrame& f : sentPackets()) {
            EXPECT_EQ(get32(f.bytes, 4), UID);
        }
        EXPECT_EQ(getOpenDevice(), -1);  // each exchange frees the cable
    }
}

TEST_F(DaliCommands, ListReadFillsTheConvertersRecord)
{
    converter({.uid = UID, .entries = 3});
    dev_setVer(UID, std::vector<uint8_t>{1, 0}.data());
    quietly([] { read_dali_from_dev(UID); });
    const dev_record* r = getDevUID(UID);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->daliCount, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r->dali[i].shortAddr, shortOf(i));
        EXPECT_EQ(r->dali[i].longAddr, longOf(i));
        EXPECT_EQ(r->dali[i].param, paramOf(i));
    }
    EXPECT_EQ(r->dali[3], dali_entry{});
    const std::string out = printed();
    EXPECT_NE(out.find("C0A0001 DALI dev:02 - AB1202 - 02 12 AB\n"), std::string::npos) << out;
    EXPECT_NE(out.find("C0A0001 DALI dev 02\n Phys 82, Lmax 202, Lmin 85, Lpwron 254, Lfail 250, "
                       "fade time/rate 7/3\n"),
              std::string::npos)
        << out;
}

// The parameters are read one entry after the other: start, then fetch, each
// behind its own wait for idle.
TEST_F(DaliCommands, ParametersAreReadOnlyFromFirmwareAbove103)
{
    struct Version {
        uint8_t major, minor;
        bool paramsRead;
    } versions[] = {{0, 103, false}, {0, 104, true}, {1, 0, true}, {0, 0, false}};
    for (const Version& v : versions) {
        SCOPED_TRACE(std::to_string(v.major) + "." + std::to_string(v.minor));
        describe("");
        converter({.uid = UID, .entries = 2});
        const uint8_t ver[] = {v.major, v.minor};
        dev_setVer(UID, ver);
        quietly([] { read_dali_from_dev(UID); });
        std::vector<std::vector<uint8_t>> expected = {statusRequest, daliRequest({4, 0}), daliRequest({4, 1})};
        if (v.paramsRead) {
            for (uint8_t i = 0; i < 2; ++i) {
                expected.insert(expected.end(),
                                {statusRequest, daliRequest({5, i, 0}), statusRequest, daliRequest({5})});
            }
        }
        EXPECT_EQ(sentPayloads(), expected);
    }
}

TEST_F(DaliCommands, ConverterWithoutEntriesIsAskedForNone)
{
    converter({.uid = UID, .entries = 0});
    dev_setVer(UID, std::vector<uint8_t>{1, 0}.data());
    EXPECT_EQ(quietly([] { return app_dali_read(UID); }), 0);
    quietly([] { read_dali_from_dev(UID); });
    EXPECT_EQ(sentPayloads(), (std::vector<std::vector<uint8_t>>{statusRequest, statusRequest}));
}

TEST_F(DaliCommands, UnknownConverterHasNoEntriesToRead)
{
    EXPECT_EQ(quietly([] { return app_dali_read(UID); }), 0);
    EXPECT_EQ(getDevUID(UID), nullptr);
}

// A record holds 64 entries: a converter that reports more is read up to them.
TEST_F(DaliCommands, ConverterWithMoreEntriesThanARecordHoldsIsReadUpTo64)
{
    converter({.uid = UID, .entries = 70});
    dev_setVer(UID, std::vector<uint8_t>{1, 0}.data());
    quietly([] { read_dali_from_dev(UID); });
    int entryReads = 0, paramStarts = 0, highest = -1;
    for (const auto& p : sentPayloads()) {
        if (p.size() == 5 && p[3] == 4) {
            ++entryReads;
            highest = std::max<int>(highest, p[4]);
        }
        paramStarts += p.size() == 6 && p[3] == 5 ? 1 : 0;
    }
    EXPECT_EQ(entryReads, 64);
    EXPECT_EQ(paramStarts, 64);
    EXPECT_EQ(highest, 63);
    const dev_record* r = getDevUID(UID);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->daliCount, 70);
    EXPECT_EQ(dali_entries(r), 64);
    EXPECT_EQ(r->dali[63].longAddr, longOf(63));
    EXPECT_EQ(r->dali[63].param, paramOf(63));
}

// The time between the starts of consecutive packets.
std::vector<int64_t> gaps(const std::vector<SentFrame>& frames)
{
    std::vector<int64_t> out;
    for (size_t i = 1; i < frames.size(); ++i) {
        out.push_back(frames[i].start - frames[i - 1].start);
    }
    return out;
}

// mySleep(15) sleeps 17 ms: one unanswered send listens 15 polls of it (and
// each poll's read takes a little more).
constexpr int64_t UNANSWERED_SEND = 15 * 17 * MS;
// Well below a busy converter's pause of 2000 ms.
constexpr int64_t NO_PAUSE = 500 * MS;

TEST_F(DaliCommands, SilentConverterCostsFiveSendsOf15PollsPerExchange)
{
    converter({.uid = UID, .silent = true});
    EXPECT_EQ(quietly([] { return app_dali_read_status(UID); }), -1);
    EXPECT_EQ(dali_status, -1);
    const auto sent = sentPackets();
    ASSERT_EQ(sent.size(), 5u);
    for (int64_t gap : gaps(sent)) {
        EXPECT_GE(gap, UNANSWERED_SEND);
        EXPECT_LT(gap, NO_PAUSE);
    }
    EXPECT_EQ(printed(), "");
}

// 20 unanswered status exchanges, then the command's own: 21 exchanges.
TEST_F(DaliCommands, SilentConverterGetsTheCommandAfter20UnansweredStatusExchanges)
{
    converter({.uid = UID, .silent = true});
    EXPECT_EQ(quietly([] { return app_dali_setShort(UID, 5, 0); }), -1);
    const auto payloads = sentPayloads();
    ASSERT_EQ(payloads.size(), 21u * 5u);
    for (size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(payloads[i], i < 100 ? statusRequest : daliRequest({4, 0, 5})) << i;
    }
    for (int64_t gap : gaps(sentPackets())) {
        EXPECT_GE(gap, UNANSWERED_SEND);  // no pause of 2000 ms: nobody said busy
        EXPECT_LT(gap, NO_PAUSE);
    }
}

TEST_F(DaliCommands, BusyConverterIsAskedAgainEvery2000msAndGetsTheCommandAfter20Passes)
{
    struct Busy {
        ConverterPlan plan;
        int statusRequests;
        int waitResult;
    } rows[] = {{{.uid = UID, .busyAnswers = 3}, 4, 0}, {{.uid = UID, .staysBusy = true}, 20, 1}};
    for (const Busy& row : rows) {
        SCOPED_TRACE(row.statusRequests);
        describe("");
        converter(row.plan);
        EXPECT_EQ(quietly([] { return app_dali_setShort(UID, 5, 0); }), 1);
        const auto payloads = sentPayloads();
        ASSERT_EQ(payloads.size(), static_cast<size_t>(row.statusRequests) + 1);
        EXPECT_EQ(payloads.back(), daliRequest({4, 0, 5}));
        const auto sent = sentPackets();
        const auto g = gaps(sent);
        for (size_t i = 0; i < g.size(); ++i) {
            const bool afterBusy = static_cast<int>(i) < std::min(row.statusRequests, 20) &&
                                   (row.plan.staysBusy || static_cast<int>(i) < row.plan.busyAnswers);
            // mySleep(2000) sleeps 2002 ms.
            const int64_t pause = afterBusy ? 2002 * MS : 0;
            EXPECT_GE(g[i], pause) << i;
            EXPECT_LT(g[i], pause + NO_PAUSE) << i;
        }
        describe("");
        converter(row.plan);
        EXPECT_EQ(quietly([] { return app_dali_waitForDaliDone(UID); }), row.waitResult);
    }
}

TEST_F(DaliCommands, BroadcastsAreSentFiveTimesWithoutListening)
{
    struct Broadcast {
        const char* name;
        std::function<int()> run;
        std::vector<uint8_t> payload;
        int64_t firstAfter;  // line time before the first send
    } rows[] = {
        {"randomize", [] { return app_dali_search(UID_ALL, 0xFF); }, daliRequest({1}), 0},
        {"search", [] { return app_dali_search(UID_ALL, 0); }, daliRequest({2}), 0},
        {"status", [] { return app_dali_read_status(UID_ALL); }, statusRequest, 0},
        // No status request to every converter: a pause of 2000 ms instead.
        {"parameter write", [] { return app_dali_setParam(UID_ALL, DALI_ENTRY_ALL, &written); },
         daliRequest({6, 254, 200, 10, 150, 100, 0x73}), 2002 * MS},
    };
    for (const Broadcast& row : rows) {
        SCOPED_TRACE(row.name);
        describe("");
        ScriptedConverter* c = converter({.uid = UID});
        EXPECT_EQ(quietly(row.run), 1);
        const auto sent = sentPackets();
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_GE(sent[0].start, row.firstAfter);
        EXPECT_LT(sent[0].start, row.firstAfter + UNANSWERED_SEND);
        for (const SentFrame& f : sent) {
            EXPECT_EQ(get32(f.bytes, 4), UID_ALL);
            EXPECT_EQ(std::vector<uint8_t>(f.bytes.begin() + 19, f.bytes.end()), row.payload);
        }
        for (int64_t gap : gaps(sent)) {
            EXPECT_LT(gap, UNANSWERED_SEND);  // back to back: no polls between
        }
        EXPECT_EQ(c->statusRequests, row.payload == statusRequest ? 5 : 0);
        EXPECT_EQ(dali_rec, 0u);
    }
}

// Waiting for every converter hears no status: all 20 passes run, each with
// its pause.
TEST_F(DaliCommands, WaitingForEveryConverterRunsAll20PassesWithTheirPauses)
{
    converter({.uid = UID});
    EXPECT_EQ(quietly([] { return app_dali_waitForDaliDone(UID_ALL); }), -1);
    const auto sent = sentPackets();
    ASSERT_EQ(sent.size(), 100u);
    EXPECT_GE(sim_lineTime(), 20 * 2002 * MS);
}

// A cable that is missing, or pulled at the first frame, ends every DALI
// command at once: no other request, no other open, no idle wait (which on a
// dead cable took a minute per lamp).
TEST_F(DaliCommands, EveryCommandStopsAtTheFirstCableFault)
{
    struct Fault {
        const char* name;
        const char* line;
    } faults[] = {{"missing", "unplug open=1\n"}, {"pulled", "unplug after=1\n"}};
    std::vector<Requests> rows(std::begin(requestRows), std::end(requestRows));
    rows.push_back({"read with parameters", [] { read_dali_from_dev(UID); return dali_status.load(); }, {}, -1});
    rows.push_back({"randomize on every converter", [] { return app_dali_search(UID_ALL, 0xFF); }, {}, -1});
    for (const Fault& fault : faults) {
        for (const Requests& row : rows) {
            SCOPED_TRACE(std::string(fault.name) + ": " + row.name);
            describe(fault.line);
            converter({.uid = UID, .entries = 3});
            dev_setVer(UID, std::vector<uint8_t>{1, 0}.data());
            dev_setDaliCount(UID, std::vector<uint8_t>{3}.data());
            testing::internal::CaptureStderr();
            const int64_t start = os_counter();
            const int result = quietly(row.run);
            const int64_t spent = os_counter() - start;
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(sentPackets().empty());
            EXPECT_LE(occurrences(printed(), "Error FT_OpenEx("), 1) << "no second open";
            EXPECT_LT(spent, 200 * MS);
            EXPECT_TRUE(cable_lost());
        }
    }
}

// Pulled in the middle of a list: what was read stays, nothing more is asked.
TEST_F(DaliCommands, ListReadStopsWhereTheCableWasPulled)
{
    // The status exchange and the first entry's take two writes each (break,
    // frame); the second entry's frame is the sixth write.
    describe("unplug after=6\n");
    converter({.uid = UID, .entries = 3});
    dev_setVer(UID, std::vector<uint8_t>{1, 0}.data());
    testing::internal::CaptureStderr();
    quietly([] { read_dali_from_dev(UID); });
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: cable SIM0000 failed in FT_Write"),
              std::string::npos);
    EXPECT_EQ(sentPayloads(), (std::vector<std::vector<uint8_t>>{statusRequest, daliRequest({4, 0})}));
    EXPECT_EQ(getDevUID(UID)->dali[0].longAddr, longOf(0));
    EXPECT_EQ(getDevUID(UID)->dali[1].longAddr, 0u);
    EXPECT_LT(sim_lineTime(), 2000 * MS);
}

// An answer as the receiver hands it over, with bytes beyond its payload that
// a parser must never read: every one of them is 0xEE.
struct Answer {
    const char* name;
    std::vector<uint8_t> payload;
    uint32_t src = UID;
    bool taken = true;    // dali_rec names the sender
    int status = -1;      // dali_status afterwards
    int count = 0;        // the sender's daliCount afterwards (record created with 0)
    bool entry = false;   // entry 1 stored
    bool params = false;  // parameters of entry 1 stored
};

const Answer answers[] = {
    {"status", {3, 0x30, 3, 3, 1, 4}, UID, true, 1, 4},
    {"status with count 1", {3, 0x30, 1, 3, 0, 4}, UID, true, 0, 0},
    {"status, count 2 but one byte", {3, 0x30, 2, 3, 0}, UID, true, 0, 0},
    {"status, count 3 but no byte", {3, 0x30, 3, 3}, UID, true, -1, 0},
    {"status with count 0", {3, 0x30, 0, 3, 1, 4}, UID, true, -1, 0},
    {"entry", {3, 0x30, 6, 4, 1, 9, 0x12, 0xAB, 0x00}, UID, true, -1, 0, true},
    {"entry with count 5", {3, 0x30, 5, 4, 1, 9, 0x12, 0xAB, 0x00}, UID, true, -1, 0, false},
    {"entry, count 6 but 4 bytes", {3, 0x30, 6, 4, 1, 9, 0x12, 0xAB}, UID, true, -1, 0, false},
    {"parameters", {3, 0x30, 8, 5, 1, 80, 200, 85, 254, 250, 0x73}, UID, true, -1, 0, false, true},
    {"parameters with count 6, 7 bytes",
     {3, 0x30, 6, 5, 1, 80, 200, 85, 254, 250, 0x73},
     UID,
     true,
     -1,
     0,
     false,
     true},
    {"parameters, count 8 but 6 bytes", {3, 0x30, 8, 5, 1, 80, 200, 85, 254, 250}, UID, true, -1, 0, false, false},
    {"parameters with count 5", {3, 0x30, 5, 5, 1, 80, 200, 85, 254, 250, 0x73}, UID, true, -1, 0, false, false},
    {"acknowledgement", {3, 0x30, 1, 6}, UID, true, -1, 0},
    {"no operation", {3, 0x30, 1}, UID, true, -1, 0},
    {"too short", {3, 0x30}, UID, false},
    {"other application", {3, 0x31, 3, 3, 1, 4}, UID, false},
    {"other command", {1, 0x30, 3, 3, 1, 4}, UID, false},
    {"own request heard back", {3, 0x30, 3, 3, 1, 4}, UID_ALL, false},
};

class DaliAnswers : public DaliLineTest {};

TEST_F(DaliAnswers, AnswerStoresWhatItCarriesAndNothingBeyondItsPayload)
{
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        dev_removeAll();
        dali_rec = 0;
        dali_status = -1;
        Packet p;
        std::memset(p.bytes, 0xEE, sizeof p.bytes);
        const std::vector<uint8_t> bytes = wire(UID_ALL, a.src, a.payload);
        std::copy(bytes.begin(), bytes.end(), p.bytes);
        quietly([&] { app_dali_parse(&p); });
        EXPECT_EQ(dali_rec, a.taken ? a.src : 0u);
        EXPECT_EQ(dali_status, a.status);
        const dev_record* r = getDevUID(a.src);
        EXPECT_EQ(r ? r->daliCount : 0, a.count);
        const dali_entry none{};
        const dali_entry& e = r ? r->dali[1] : none;
        EXPECT_EQ(e.shortAddr, a.entry ? 9 : 0);
        EXPECT_EQ(e.longAddr, a.entry ? 0xAB12u : 0u);
        const dali_param stored = {80, 200, 85, 254, 250, 0x73};
        EXPECT_EQ(e.param, a.params ? stored : dali_param{});
    }
}

// The receiver hands DALI answers to the parser from the start.
TEST_F(DaliAnswers, ReceiverHandsDaliAnswersToTheParser)
{
    const std::vector<uint8_t> bytes = wire(UID_ALL, UID, {3, 0x30, 3, 3, 0, 4});
    packet_receive(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(dali_rec, UID);
    EXPECT_EQ(dali_status, 0);
    ASSERT_NE(getDevUID(UID), nullptr);
    EXPECT_EQ(getDevUID(UID)->daliCount, 4);
}

// An answer from another converter is stored under its own UID but does not
// end the wait for the one asked.
TEST_F(DaliCommands, AnswerFromAnotherConverterDoesNotEndTheWait)
{
    converter({.uid = 0x0C0A0002, .entries = 5, .answersFor = UID});
    EXPECT_EQ(quietly([] { return app_dali_read_status(UID); }), -1);
    EXPECT_EQ(sentPackets().size(), 5u);
    ASSERT_NE(getDevUID(0x0C0A0002), nullptr);
    EXPECT_EQ(getDevUID(0x0C0A0002)->daliCount, 5);
}

}  // namespace
