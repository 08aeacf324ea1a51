#include <algorithm>
#include <cstdio>

#include "answer_feed.h"
#include "gui/mainWin.h"

namespace {

using namespace device_line;

constexpr size_t HEADER = 19;

struct MuteAck {
    const char* name;
    uint32_t src;
    std::vector<uint8_t> payload;
    uint32_t recorded;
};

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
    ASSERT_EQ(sent.size(), 5u + 36u * 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[i], request(UID_ALL, {2, 1}));
    }
    EXPECT_EQ(sent[5], request(UID_ALL, {2, 2, 0xFF, 0xFF, 0xFF, 0x7F}));
    const auto addrs = compares(sent);
    for (int k = 0; k < 36; ++k) {
        const uint32_t expected = k < 32 ? (0x80000000u >> k) - 1 : 0;
        for (int t = 0; t < 5; ++t) {
            EXPECT_EQ(addrs[static_cast<size_t>(5 * k + t)], expected) << "compare " << k;
        }
    }
    EXPECT_EQ(pStatusSt, 35);
    EXPECT_EQ(pStatusTop, 35);
    EXPECT_EQ(dAddr, 0u);
}

// A line description of shutters at addresses 1, 2, ... with these UIDs.
std::string shutters(const std::vector<uint32_t>& uids, const std::string& flags = "")
{
    std::string text;
    int addr = 1;
    for (uint32_t uid : uids) {
        char line[80];
        std::snprintf(line, sizeof line, "shutter uid=%08X addr=%d%s\n", uid, addr++, flags.c_str());
        text += line;
    }
    return text;
}

TEST_F(Discovery, DevicesAreFoundHighestFirstMutedAndEntered)
{
    describe(shutters({0x00000010, 0x12345678, 0x7FFFFFFF}));
    EXPECT_EQ(discover(10), 3);
    const std::vector<uint32_t> order = {0x7FFFFFFF, 0x12345678, 0x00000010};
    EXPECT_EQ(found(3), order);
    EXPECT_EQ(registered(), order);
    EXPECT_EQ(printed(), "\ndiscovery:\n"
                         "  found=7FFFFFFF\napp_discovery_parse\n"
                         "  found=12345678\napp_discovery_parse\n"
                         "  found=00000010\napp_discovery_parse\n"
                         "No device.\n");
}

TEST_F(Discovery, TwentyDevicesAreAllFound)
{
    std::vector<uint32_t> uids;
    uint32_t x = 0x2F6B1C3D;
    for (int i = 0; i < 20; ++i) {
        x = x * 1664525u + 1013904223u;
        uids.push_back((x >> 1) | 1);
    }
    describe(shutters(uids));
    EXPECT_EQ(discover(DEV_TABLE_SIZE), 20);
    std::sort(uids.rbegin(), uids.rend());
    EXPECT_EQ(found(20), uids);
    EXPECT_EQ(registered(), uids);
}

TEST_F(Discovery, LowestAndHighestFindableUids)
{
    for (uint32_t uid : {0x00000001u, 0x7FFFFFFFu}) {
        SCOPED_TRACE(uid);
        describe(shutters({uid}));
        EXPECT_EQ(discover(4), 1);
        EXPECT_EQ(values[0], uid);
        cable_free();
    }
}

TEST_F(Discovery, MaxEndsTheDiscoveryWithoutAnotherSearch)
{
    describe(shutters({0x100, 0x200}));
    EXPECT_EQ(discover(1), 1);
    EXPECT_EQ(values[0], 0x200u);
    EXPECT_EQ(values[1], 0xEEEEEEEEu);
    EXPECT_EQ(registered(), std::vector<uint32_t>{0x200});
    const std::string out = printed();
    EXPECT_EQ(occurrences(out, "found="), 1);
    EXPECT_EQ(occurrences(out, "No device."), 0);
    EXPECT_EQ(discover(0), 0);
    EXPECT_EQ(printed(), "\ndiscovery:\n");
}

TEST_F(Discovery, TopBitUidHidesEveryDevice)
{
    describe(shutters({0x80000001, 0x100}));
    EXPECT_EQ(discover(4), 0);
    EXPECT_EQ(printed(), "\ndiscovery:\nNo device.\n");
    EXPECT_TRUE(registered().empty());
}

TEST_F(Discovery, SilentDeviceIsNotFound)
{
    describe(shutters({0x300}) + "shutter uid=00000200 addr=9 silent\n" + shutters({0x100}));
    EXPECT_EQ(discover(4), 2);
    EXPECT_EQ(found(2), (std::vector<uint32_t>{0x300, 0x100}));
}

TEST_F(Discovery, MuteAcknowledgedLateStillEntersTheDevice)
{
    device({.uid = 0x300, .silentFirst = 5});  // misses all of the first pass's mutes
    device({.uid = 0x100, .silentFirst = 2});
    EXPECT_EQ(discover(4), 2);
    EXPECT_EQ(found(2), (std::vector<uint32_t>{0x300, 0x100}));
    const std::string out = printed();
    EXPECT_EQ(occurrences(out, "          not responding\n"), 1);
}

// A device that answers compares but never its mute is found by every search
// and hides the devices below it: the discovery ends with those found before.
TEST_F(Discovery, DeviceThatNeverAcknowledgesItsMuteEndsTheDiscovery)
{
    describe(shutters({0x300}) + shutters({0x200}, " nomute") + shutters({0x100}));
    EXPECT_EQ(discover(10), 1);
    EXPECT_EQ(values[0], 0x300u);
    EXPECT_EQ(registered(), std::vector<uint32_t>{0x300});
    const std::string out = printed();
    EXPECT_EQ(occurrences(out, "  found=00000200\n"), DISCOVERY_MISSES_IN_A_ROW);
    EXPECT_EQ(occurrences(out, "          not responding\n"), DISCOVERY_MISSES_IN_A_ROW);
}

TEST_F(Discovery, NoisyLineEndsWithOnlyRealDevices)
{
    const std::vector<uint32_t> real = {0x00400000, 0x00000500};
    describe(shutters(real) + "noise 1\n");
    const int count = discover(20);
    for (uint32_t uid : found(count)) {
        EXPECT_NE(std::find(real.begin(), real.end(), uid), real.end()) << std::hex << uid;
    }
    EXPECT_EQ(registered(), found(count));
    const std::string out = printed();
    EXPECT_GE(occurrences(out, "not responding"), 1);
}

}  // namespace
