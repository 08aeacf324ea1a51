// UID assignment by the service program: a new UID is free on the line before
// it is sent, UIDs made in one moment never come out alike, a taken NEW is
// refused with nothing sent, and the UID is told before the assignment goes
// out. The moment UIDs are made from is fixed (OBSCURON_UID_TIME, in UTC), so
// that the runs of a test stand in one second however long they take.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "devices/app_genUID.h"
#include "platform/ft_backend.h"
#include "platform/os_time.h"
#include "service/service_line.h"
#include "service/service_run.h"
#include "service/service_uid.h"
#include "sim/sim.h"

namespace {

using nlohmann::json;

// The moment of the tests: 2026-03-15 14:07:09.
constexpr const char* MOMENT = "2026-03-15T14:07:09";

// The UID of the moment `seconds` after 14:07:09 that day (the packing of
// the date and time, computed here on its own).
std::string madeUid(int seconds)
{
    const int second = 9 + seconds;
    const uint32_t uid = 26u << 25 | 2u << 21 | 15u << 16 | 14u << 11 | static_cast<uint32_t>(7 + second / 60) << 5 |
                         static_cast<uint32_t>(second % 60 / 2);
    return service_hex(uid);
}

class UidRun : public ServiceRun {
protected:
    void SetUp() override { env = {{"OBSCURON_UID_TIME", MOMENT}, {"TZ", "UTC"}}; }
    // The line as state.txt leaves it: each device with its UID and address.
    std::string lineAfter()
    {
        std::string line;
        for (const std::string& state : splitLines(dir.read("state.txt"))) {
            const StateFields f = fieldsOf(state);
            line += "shutter uid=" + f.at("uid") + " addr=" + f.at("addr") + "\n";
        }
        return line;
    }
    // Whether a UID assignment request (3, 0x10, 4, ...) reached the line.
    bool assignmentSent()
    {
        const std::vector<std::string> log = lineLog();
        return std::any_of(log.begin(), log.end(),
                           [](const std::string& l) { return l.find(" TX ") != std::string::npos && l.find(" 03 10 04 ") != std::string::npos; });
    }
};

// A script gives three devices new UIDs one after the other within one
// second: each run finds the UIDs the runs before it gave on the line, and
// takes the next moment's.
TEST_F(UidRun, ThreeAssignmentsInOneSecondGiveThreeUids)
{
    std::string line = "shutter uid=00000101 addr=1\nshutter uid=00000102 addr=2\nshutter uid=00000103 addr=3\n";
    std::vector<std::string> given;
    for (const char* uid : {"101", "102", "103"}) {
        const ProgramRun r = run({"--json", "uid", uid}, line);
        ASSERT_EQ(r.status, 0) << r.err;
        given.push_back(document(r)["newUid"]);
        line = lineAfter();
    }
    EXPECT_EQ(given, (std::vector<std::string>{madeUid(0), madeUid(2), madeUid(4)}));
    EXPECT_EQ(line, "shutter uid=" + madeUid(0) + " addr=1\nshutter uid=" + madeUid(2) + " addr=2\nshutter uid=" +
                        madeUid(4) + " addr=3\n");
}

struct MadeCase {
    const char* name;
    const char* moment;
    std::string line;  // besides the device 00000101 at address 1
    int status;
    std::string newUid;   // status 0: the UID 00000101 gets
    const char* refused;  // status 1: what is said
};

void PrintTo(const MadeCase& c, std::ostream* os)
{
    *os << c.name;
}

class UidMade : public UidRun, public testing::WithParamInterface<MadeCase> {};

TEST_P(UidMade, FromTheFirstFreeMoment)
{
    const MadeCase& c = GetParam();
    env["OBSCURON_UID_TIME"] = c.moment;
    const ProgramRun r = run({"--json", "uid", "101"}, "shutter uid=00000101 addr=1\n" + c.line);
    EXPECT_EQ(r.status, c.status) << r.err;
    const json doc = document(r);
    if (c.status == 0) {
        EXPECT_EQ(doc["newUid"], c.newUid);
        EXPECT_EQ(device(c.newUid).at("addr"), "1");
        return;
    }
    EXPECT_NE(r.err.find(c.refused), std::string::npos) << r.err;
    EXPECT_FALSE(assignmentSent());
    EXPECT_EQ(device("00000101").at("addr"), "1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UidMade,
    testing::Values(
        MadeCase{"FreeAtOnce", MOMENT, "", 0, madeUid(0), ""},
        MadeCase{"TakenGivesTheNextStep", MOMENT, "shutter uid=" + madeUid(0) + " addr=2\n", 0, madeUid(2), ""},
        MadeCase{"TwoTaken", MOMENT,
                 "converter uid=" + madeUid(2) + " addr=3\nshutter uid=" + madeUid(0) + " addr=2\n", 0, madeUid(4),
                 ""},
        // 14:07:58 and 14:07:59 share a step; the next is 14:08:00.
        MadeCase{"IntoTheNextMinute", "2026-03-15T14:07:59", "shutter uid=" + madeUid(49) + " addr=2\n", 0,
                 madeUid(51), ""},
        MadeCase{"TopBit", "2064-01-01T00:00:00", "", 1, "", "has its top bit set (years 2064 to 2127): give NEW"},
        MadeCase{"TopBitAfterATakenOne", "2063-12-31T23:59:59", "shutter uid=7F7FBF7D addr=2\n", 1, "",
                 "the UID made from the date and time, 80010000, has its top bit set"},
        MadeCase{"MomentUnreadable", "yesterday", "", 1, "", "OBSCURON_UID_TIME 'yesterday' is not YYYY-MM-DDTHH:MM:SS"}),
    [](const testing::TestParamInfo<MadeCase>& info) { return std::string(info.param.name); });

struct GivenCase {
    const char* name;
    std::vector<std::string> args;
    const char* refused;
};

void PrintTo(const GivenCase& c, std::ostream* os)
{
    *os << c.name;
}

class UidGiven : public UidRun, public testing::WithParamInterface<GivenCase> {};

// A NEW that a device on the line answers to is refused before anything is
// sent to the device, which keeps its UID.
TEST_P(UidGiven, TakenIsRefusedWithNothingSent)
{
    const GivenCase& c = GetParam();
    const ProgramRun r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("obscuron-service: ") + c.refused + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(assignmentSent());
    EXPECT_EQ(device("00000101").at("addr"), "1");
    EXPECT_EQ(device("0C0A0001").at("addr"), "20");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UidGiven,
    testing::Values(
        GivenCase{"AShutters", {"uid", "101", "102"},
                  "UID 00000102 is taken: a device on the line answers to it; nothing was sent to 00000101"},
        GivenCase{"AConverters", {"uid", "101", "c0a0001"},
                  "UID 0C0A0001 is taken: a device on the line answers to it; nothing was sent to 00000101"},
        GivenCase{"ItsOwn", {"uid", "101", "101"}, "00000101 has the UID 00000101 already"}),
    [](const testing::TestParamInfo<GivenCase>& info) { return std::string(info.param.name); });

// The UID is told before the assignment goes out; a cable that fails at
// whichever write leaves the UID in the report whenever the device may carry
// it.
TEST_F(UidRun, TheNewUidIsToldBeforeTheAssignment)
{
    const ProgramRun r = run({"uid", "101", "5A5A0001"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("giving 00000101 the UID 5A5A0001\n5A5A0001 shutter\n", 0), 0u) << r.out;

    std::string tookItThenFailed;  // a line on which the cable failed after the device took the UID
    for (int write = 1; write <= 20 && tookItThenFailed.empty(); ++write) {
        const std::string pulled = "shutter uid=00000101 addr=1\nunplug after=" + std::to_string(write) + "\n";
        std::filesystem::remove(dir.path() + "/state.txt");
        const ProgramRun asJson = run({"--json", "uid", "101", "5A5A0001"}, pulled);
        if (asJson.status != 2 || dir.read("state.txt").find("uid=5A5A0001 ") == std::string::npos) {
            continue;
        }
        tookItThenFailed = pulled;
        EXPECT_EQ(document(asJson)["newUid"], "5A5A0001") << write;
        EXPECT_NE(asJson.err.find("obscuron-service: giving 00000101 the UID 5A5A0001\n"), std::string::npos)
            << asJson.err;
    }
    ASSERT_NE(tookItThenFailed, "") << "no cable failed after the assignment";
    std::filesystem::remove(dir.path() + "/state.txt");
    const ProgramRun text = run({"uid", "101", "5A5A0001"}, tookItThenFailed);
    EXPECT_EQ(text.status, 2);
    EXPECT_EQ(text.out, "giving 00000101 the UID 5A5A0001\n");
    EXPECT_NE(text.err.find("The device may now carry the UID 5A5A0001."), std::string::npos) << text.err;
}

// In one process (the device window, a test) a UID handed out is not handed
// out again, even when no device answers to it: the device that was given it
// may carry it without answering.
TEST(UidInProcess, AUidHandedOutIsNotHandedOutAgain)
{
    setenv("OBSCURON_UID_TIME", MOMENT, 1);
    setenv("TZ", "UTC", 1);
    tzset();
    ft_selectBackend("sim");
    os_clockUseVirtual(true);
    ASSERT_TRUE(sim_configure("shutter uid=00000101 addr=1 silent\nshutter uid=00000102 addr=2\n"));
    std::string error;
    ASSERT_EQ(line_useCable(0, error), 0) << error;
    ServiceRequest r;
    r.command = ServiceCommand::Uid;
    r.uid = 0x101;
    // The library's diagnostic lines are not looked at.
    auto quietly = [](const ServiceRequest& request) {
        testing::internal::CaptureStdout();
        ServiceReport rep = service_run(request);
        testing::internal::GetCapturedStdout();
        return rep;
    };
    const ServiceReport first = quietly(r);
    EXPECT_EQ(first.status, SERVICE_SILENT) << "the silent device takes the UID but does not say so";
    r.uid = 0x102;
    const ServiceReport second = quietly(r);
    EXPECT_EQ(second.status, SERVICE_OK) << second.error;
    ASSERT_TRUE(first.newUid && second.newUid);
    EXPECT_EQ(service_hex(*first.newUid), madeUid(0));
    EXPECT_EQ(service_hex(*second.newUid), madeUid(2));
    SimShutterState silent;
    EXPECT_TRUE(sim_shutterState(*first.newUid, silent));
    unsetenv("OBSCURON_UID_TIME");
    sim_reset();
}

}  // namespace
