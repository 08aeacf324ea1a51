/*
 * Checks discovery in two ways: mute answers fed straight to the receiver, and whole runs of
 * app_discovery on the simulated line. In the line tests, the UIDs written to the caller's array
 * are compared with the registry and with the compare addresses read back from the sent packets.
 * The expected counts of sends, compares and printed lines show how many times discovery retries a
 * frame and when it gives up.
 */
#include "answer_feed.h"
#include "jobs/gui_state.h"

namespace {

using namespace device_line;

// Offset of the payload in a sent packet, so that p[HEADER] is the command group and p[HEADER + 1]
// is the step.
constexpr size_t HEADER = 19;

struct MuteAck {
    const char* name;
    uint32_t src;
    std::vector<uint8_t> payload;
    uint32_t recorded;
};

// Only the first row counts as a mute acknowledgement: step 0 from a device's own UID. A start or
// compare step, a payload with no step, or a mute whose source is UID_ALL leaves
// discovery_mute_rec at 0, though each row still goes through app_discovery_parse.
const MuteAck muteAcks[] = {
    {"acknowledgement", 0x1234, {2, 0}, 0x1234},
    {"start step", 0x1234, {2, 1}, 0},
    {"compare step", 0x1234, {2, 2, 0, 0, 0, 0}, 0},
    {"no step", 0x1234, {2}, 0},
    {"mute heard back from the controller", UID_ALL, {2, 0}, 0},
};

class MuteAnswers : public AnswerTest {};

TEST_F(MuteAnswers, OnlyAnAcknowledgementNamesTheMutedUid)
{
    for (const MuteAck& row : muteAcks) {
        SCOPED_TRACE(row.name);
        // Reset for each row, so that a UID left over from an earlier row cannot hide a row that
        // should record nothing.
        discovery_mute_rec = 0;
        printed();
        feed(row.src, row.payload);
        EXPECT_EQ(discovery_mute_rec, row.recorded);
        EXPECT_EQ(printed(), "app_discovery_parse\n");
    }
}

// The compare addresses sent, in order (each try of a compare is a frame).
std::vector<uint32_t> compares(const std::vector<std::vector<uint8_t>>& sent)
{
    std::vector<uint32_t> out;
    for (const auto& p : sent) {
        // A compare packet is the header plus 2, 2 and a 32-bit address, 6 payload bytes in all.
        // Start packets are shorter, so they are skipped.
        if (p.size() == HEADER + 6 && p[HEADER] == 2 && p[HEADER + 1] == 2) {
            out.push_back(get32(p, HEADER + 2));
        }
    }
    return out;
}

class Discovery : public LineTest {
protected:
    int discover(int max)
    {
        // One slot more than max, filled with a marker value. A write past the count that
        // app_discovery returns then shows up as a difference in the checks.
        values.assign(static_cast<size_t>(max) + 1, 0xEEEEEEEE);
        return quietly([&] { return app_discovery(values.data(), max); });
    }
    // The UIDs the registry holds, in table order.
    static std::vector<uint32_t> registered()
    {
        std::vector<uint32_t> out;
        for (const dev_record& r : dev) {
            if (r.uid != 0) {
                out.push_back(r.uid);
            }
        }
        return out;
    }
    std::vector<uint32_t> found(int count) const { return {values.begin(), values.begin() + count}; }
    std::vector<uint32_t> values;
};

TEST_F(Discovery, SilentLineSendsStartThenOneSearchOfSilentCompares)
{
    pStatusSt = 0;
    pStatusTop = 100;
    EXPECT_EQ(discover(5), 0);
    EXPECT_EQ(printed(), "\ndiscovery:\nNo device.\n");
    const auto sent = packets();
    // Five tries of the start, then 36 compares, each tried five times.
    ASSERT_EQ(sent.size(), 5u + 36u * 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[i], request(UID_ALL, {2, 1}));
    }
    EXPECT_EQ(sent[5], request(UID_ALL, {2, 2, 0xFF, 0xFF, 0xFF, 0x7F}));
    const auto addrs = compares(sent);
    for (int k = 0; k < 36; ++k) {
        // The bound shrinks by one bit per compare: k = 0 gives 0x7FFFFFFF, k = 1 gives
        // 0x3FFFFFFF, and k = 31 gives 0. Compares 32 to 35 also use 0.
        const uint32_t expected = k < 32 ? (0x80000000u >> k) - 1 : 0;
        for (int t = 0; t < 5; ++t) {
            EXPECT_EQ(addrs[static_cast<size_t>(5 * k + t)], expected) << "compare " << k;
        }
    }
    // The progress counters end at 35, and dAddr is 0 after a search that found nothing.
    EXPECT_EQ(pStatusSt, 35);
    EXPECT_EQ(pStatusTop, 35);
    EXPECT_EQ(dAddr, 0u);
}

TEST_F(Discovery, NoRoomForADeviceMeansNoSearch)
{
    // With no room in the array, only the five start frames go out and no compare is sent.
    EXPECT_EQ(discover(0), 0);
    EXPECT_EQ(printed(), "\ndiscovery:\n");
    EXPECT_EQ(packets(), std::vector<std::vector<uint8_t>>(5, request(UID_ALL, {2, 1})));
}

// Each lets the mutes of two passes (five sends each) pass unanswered: the
// misses are fewer in a row than make the discovery give up.
TEST_F(Discovery, MuteAcknowledgedLateStillEntersTheDevice)
{
    const int missedPasses = DISCOVERY_SAME_UID_MISSES - 1;
    // The second device stays silent for two sends more than the first, so each of them misses
    // missedPasses whole mute passes. Both still end up in the registry, and each missed pass
    // prints one "not responding" line.
    device({.uid = 0x300, .silentFirst = 5 * missedPasses});
    device({.uid = 0x100, .silentFirst = 5 * missedPasses + 2});
    EXPECT_EQ(discover(4), 2);
    EXPECT_EQ(found(2), (std::vector<uint32_t>{0x300, 0x100}));
    EXPECT_EQ(registered(), found(2));
    EXPECT_EQ(occurrences(printed(), "          not responding\n"), 2 * missedPasses);
}

// A device that answers compares but never its mute is found by every search
// and hides the devices below it: the discovery ends with those found before.
TEST_F(Discovery, DeviceThatNeverAcknowledgesItsMuteEndsTheDiscovery)
{
    describe("shutter uid=00000300 addr=1\nshutter uid=00000200 addr=2 nomute\nshutter uid=00000100 addr=3\n");
    EXPECT_EQ(discover(10), 1);
    EXPECT_EQ(values[0], 0x300u);
    EXPECT_EQ(registered(), std::vector<uint32_t>{0x300});
    const std::string out = printed();
    EXPECT_EQ(occurrences(out, "  found=00000200\n"), DISCOVERY_SAME_UID_MISSES);
    EXPECT_EQ(occurrences(out, "          not responding\n"), DISCOVERY_SAME_UID_MISSES);
}

}  // namespace
