// Setup read and write, identify and UID assignment against the simulated
// line's shutters, end to end on the virtual clock: what goes over the line,
// what lands in the registry and what the shutter itself then holds.
#include <cstdio>
#include <ostream>

#include "devices/app_discovery.h"
#include "devices/app_genUID.h"
#include "devices/app_identify.h"
#include "devices/app_setup.h"
#include "devices/device_line.h"
#include "line/line_log.h"

namespace {

using device_line::LineTest;

// The same value as the uid field of oneShutter below, so every request addressed to UID reaches
// that shutter and its answers are logged from "12345678".
constexpr uint32_t UID = 0x12345678;
// The values that SetupReadFillsTheRegistry expects come from this line: addr 300, loss 1, display
// 3,4, limit 5,6 and ver 2.5, with patchEn, which the line does not set, expected as 0.
const char* const oneShutter = "shutter uid=12345678 addr=300 ver=2.5 loss=1 display=3,4 limit=5,6\n";

// The setup answer of a shutter: every item, in the shutter's order.
std::vector<uint8_t> setupAnswer(uint32_t uid, int addr, uint8_t loss, uint8_t d0, uint8_t d1, uint8_t l0, uint8_t l1,
                                 uint8_t patchEn)
{
    // The address goes out low byte first, so 300 becomes the bytes 44 and 1. The other items sit
    // at fixed places in the list, in the same order as in the setup request of
    // WrittenSetupIsReadBackAndHeldByTheShutter.
    return simAnswer(uid, {1, 14, 2, uint8_t(addr), uint8_t(addr >> 8), 13, 1, loss, 2, 2, d0, d1, 5, 2, l0, l1, 7, 1,
                           patchEn, 160, 2, 2, 5});
}

// What the registry holds of a device's setup.
struct Stored {
    // Plain ints rather than the record's own types, so that stored() can fill every field with -1
    // when there is no record.
    int addr, loss, display0, display1, limit0, limit1, patchEn, verMajor, verMinor;
    // The defaulted comparison checks field by field, which lets EXPECT_EQ compare whole records;
    // the operator<< below prints both sides when they differ.
    bool operator==(const Stored&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stored& s)
{
    return os << "addr=" << s.addr << " loss=" << s.loss << " display=" << s.display0 << "," << s.display1
              << " limit=" << s.limit0 << "," << s.limit1 << " patchEn=" << s.patchEn << " ver=" << s.verMajor << "."
              << s.verMinor;
}

// The registry's record of uid; all -1 when there is none.
Stored stored(uint32_t uid)
{
    // Null when the registry has no record for uid, which the tests on unanswered requests expect.
    const dev_record* r = getDevUID(uid);
    if (!r) {
        return {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    }
    // ver[0] and ver[1] become major and minor, so the line's ver=2.5 is stored as 2 and 5.
    return {r->addr,     r->lossMode, r->display[0], r->display[1], r->limit[0],
            r->limit[1], r->patchEn,  r->ver[0],     r->ver[1]};
}

// Runs each test on a fresh simulated line that describe() sets up; quietly() runs a command while
// capturing its printed output, which printed() then returns.
class DeviceCommandsOnTheLine : public LineTest {
protected:
    // The shutter's line of state.txt.
    static std::string stateOf(uint32_t uid)
    {
        char head[32];
        // The trailing space ends the UID field, so the prefix test below matches only a line for
        // exactly this UID.
        std::snprintf(head, sizeof head, "uid=%08X ", uid);
        for (const std::string& line : sim_stateLines()) {
            if (line.rfind(head, 0) == 0) {
                return line;
            }
        }
        // An empty string means the shutter no longer has a line under this UID; the generated-UID
        // test relies on this to show that the old UID is gone.
        return "";
    }
    // How many times entry occurs in the line log.
    static long count(const std::string& entry)
    {
        // Entries carry no times, so identical frames from separate sends are equal strings and
        // each send adds one to the count.
        const std::vector<std::string> entries = lineEntries();
        return std::count(entries.begin(), entries.end(), entry);
    }
};

TEST_F(DeviceCommandsOnTheLine, SetupReadFillsTheRegistry)
{
    describe(oneShutter);
    ASSERT_EQ(quietly([] { return app_setup_read(UID); }), 1);
    EXPECT_TRUE(hasRun(lineEntries(), {txEntry(simRequest(UID, {1})),
                                       rxEntry("12345678", setupAnswer(UID, 300, 1, 3, 4, 5, 6, 0))}));
    // A count of 1 shows that there was no retry.
    EXPECT_EQ(count(txEntry(simRequest(UID, {1}))), 1) << "answered at the first send";
    EXPECT_EQ(stored(UID), (Stored{300, 1, 3, 4, 5, 6, 0, 2, 5}));
}

TEST_F(DeviceCommandsOnTheLine, WrittenSetupIsReadBackAndHeldByTheShutter)
{
    describe(oneShutter);
    // The values are, in order, addr, loss, display pair, limit pair and patchEn, as the Stored
    // comparison at the end of this test shows.
    const setup_values written = {42, 3, 7, 8, 9, 10, 1};
    ASSERT_EQ(quietly([&] { return app_setup_send(UID, &written); }), 1);
    // 42 goes out as the bytes 42 and 0, low byte first.
    const std::vector<uint8_t> request = simRequest(UID, {1, 14, 2, 42, 0, 13, 1, 3, 2, 2, 7, 8, 5, 2, 9, 10, 7, 1, 1});
    EXPECT_TRUE(hasRun(lineEntries(), {txEntry(request), rxEntry("12345678", setupAnswer(UID, 42, 3, 7, 8, 9, 10, 1))}));

    // Clearing the registry makes the read that follows refill it from the shutter, instead of
    // leaving the record that the send had already stored.
    dev_removeAll();
    ASSERT_EQ(quietly([] { return app_setup_read(UID); }), 1);
    EXPECT_EQ(stored(UID), (Stored{42, 3, 7, 8, 9, 10, 1, 2, 5}));
    // state.txt shows what the simulated shutter itself now holds, checked apart from what the
    // controller stored.
    EXPECT_NE(stateOf(UID).find(" addr=42 "), std::string::npos) << stateOf(UID);
    EXPECT_NE(stateOf(UID).find(" loss=3 display=7,8 limit=9,10 ver=2.5 "), std::string::npos) << stateOf(UID);
}

TEST_F(DeviceCommandsOnTheLine, RequestsNobodyAnswersGiveUpAfterFiveSends)
{
    // A silent shutter and a UID that no device has must behave the same on the line.
    const struct {
        const char* what;
        std::string sim;
        uint32_t uid;
    } cases[] = {
        {"a silent shutter", "shutter uid=12345678 addr=1 silent\n", UID},
        {"a UID no device has", oneShutter, UID + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        describe(c.sim);
        EXPECT_EQ(quietly([&] { return app_setup_read(c.uid); }), -1);
        EXPECT_EQ(quietly([&] { return app_identify_send(c.uid); }), -1);
        // Five sends, each left unanswered, before the command returns -1.
        EXPECT_EQ(count(txEntry(simRequest(c.uid, {1}))), 5);
        EXPECT_EQ(count(txEntry(simRequest(c.uid, {3, 0x20, 2, 0x98, 0x3A}))), 5);
        // A failed request leaves no record.
        EXPECT_EQ(getDevUID(c.uid), nullptr);
    }
}

TEST_F(DeviceCommandsOnTheLine, IdentifyIsAnsweredAndCountedByTheShutter)
{
    describe(oneShutter);
    ASSERT_EQ(quietly([] { return app_identify_send(UID); }), 1);
    ASSERT_EQ(quietly([] { return app_identify_send(UID); }), 1);
    const std::vector<uint8_t> request = {0x91, 0x5E, 0x3C, 0xFD, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0x00, 0x00, 0x00, 0x00, 0x34, 0x08, 0x05, 0x03, 0x20, 0x02, 0x98, 0x3A};
    EXPECT_TRUE(hasRun(lineEntries(), {txEntry(request), rxEntry("12345678", simAnswer(UID, {3, 0x20, 0}))}));
    // Each identify is answered at its first send, so the request appears exactly twice and the
    // shutter counts two identifies.
    EXPECT_EQ(count(txEntry(request)), 2);
    EXPECT_NE(stateOf(UID).find(" identify=2 "), std::string::npos) << stateOf(UID);
}

// The UID in "NEW UID=%08X" of what app_genUid printed; 0 when absent.
uint32_t printedUid(const std::string& printed)
{
    // The marker is 27 characters long (19 for the first line and 8 for "NEW UID="), so the offset
    // of 27 lands on the hex digits, of which %8X reads at most eight.
    const size_t at = printed.find("AUTOGENERATED UID:\nNEW UID=");
    unsigned uid = 0;
    if (at == std::string::npos || std::sscanf(printed.c_str() + at + 27, "%8X", &uid) != 1) {
        return 0;
    }
    return uid;
}

TEST_F(DeviceCommandsOnTheLine, GeneratedUidIsTakenAndTheShutterAnswersUnderIt)
{
    // The second shutter lets the discovery at the end of the test show that the renamed shutter
    // takes part under its new UID next to another device.
    describe(oneShutter + std::string("shutter uid=00000020 addr=2\n"));
    ASSERT_EQ(quietly([] { return app_genUid(UID, 0); }), 1);
    const uint32_t fresh = printedUid(printed());
    ASSERT_NE(fresh, 0u);
    ASSERT_EQ(fresh >> 31, 0u) << "made in the years 2000 to 2063";
    const std::vector<uint8_t> request = simRequest(
        UID, {3, 0x10, 4, uint8_t(fresh), uint8_t(fresh >> 8), uint8_t(fresh >> 16), uint8_t(fresh >> 24)});
    char from[16];
    std::snprintf(from, sizeof from, "%08X", fresh);
    // The answer is logged from the fresh UID, so the shutter has taken the new UID by the time it
    // answers.
    EXPECT_TRUE(hasRun(lineEntries(), {txEntry(request), rxEntry(from, simAnswer(fresh, {3, 0x11, 0}))}));
    EXPECT_EQ(stateOf(UID), "");
    EXPECT_NE(stateOf(fresh), "");

    EXPECT_EQ(quietly([] { return app_identify_send(UID); }), -1) << "the old UID is gone";
    EXPECT_EQ(quietly([&] { return app_identify_send(fresh); }), 1);
    uint32_t found[4] = {};
    // Discovery returns how many devices it found and lists them highest first, which puts fresh
    // ahead of 0x20.
    ASSERT_EQ(quietly([&] { return app_discovery(found, 4); }), 2);
    EXPECT_EQ(found[0], fresh);
    EXPECT_EQ(found[1], 0x20u);
}

TEST_F(DeviceCommandsOnTheLine, AnswersGetThroughEchoAndStrayBytes)
{
    // "echo on" makes the controller hear its own frames, and "noise 200" adds stray bytes; the
    // same commands must succeed under either.
    for (const char* line : {"echo on\n", "noise 200\n"}) {
        SCOPED_TRACE(line);
        describe(line + std::string(oneShutter));
        const setup_values written = {42, 3, 7, 8, 9, 10, 1};
        EXPECT_EQ(quietly([&] { return app_setup_send(UID, &written); }), 1);
        EXPECT_EQ(quietly([] { return app_setup_read(UID); }), 1);
        EXPECT_EQ(quietly([] { return app_identify_send(UID); }), 1);
        EXPECT_EQ(stored(UID), (Stored{42, 3, 7, 8, 9, 10, 1, 2, 5}));
        EXPECT_EQ(getDevUID(0xFFFFFFFF), nullptr) << "the controller's own requests heard back are no answers";
    }
}

}  // namespace
