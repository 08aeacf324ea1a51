// Discovery against the simulated line's shutters, end to end on the virtual
// clock: the devices answer compares by line activity and acknowledge their
// mute as real ones do.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "devices/app_discovery.h"
#include "devices/device_line.h"
#include "line/line_log.h"

namespace {

using device_line::LineTest;

// The UID that the broadcast start and compare requests checked below are addressed to.
constexpr uint32_t ALL = 0xFFFFFFFF;
// A safety net: a discovery that does not end by itself makes the cable go
// away after this many writes (two per frame), and then ends.
constexpr unsigned UNPLUG_AFTER = 20000;

// The options are added to every shutter line, for example "silent" or "nomute"; the buffer of 64
// holds one line with short options.
std::string shutters(const std::vector<uint32_t>& uids, const std::string& options = "")
{
    std::string text;
    for (uint32_t uid : uids) {
        char line[64];
        std::snprintf(line, sizeof line, "shutter uid=%08X addr=1 %s\n", uid, options.c_str());
        text += line;
    }
    return text;
}

// Discovery reports devices highest first, so expected lists are sorted the same way before they
// are compared.
std::vector<uint32_t> highestFirst(std::vector<uint32_t> uids)
{
    std::sort(uids.begin(), uids.end(), std::greater<>());
    return uids;
}

class DiscoveryOnTheLine : public LineTest {
protected:
    // Describes the line (with the safety net) and runs a discovery.
    std::vector<uint32_t> discover(const std::string& sim, int max = DEV_TABLE_SIZE)
    {
        describe(sim + "unplug after=" + std::to_string(UNPLUG_AFTER) + "\n");
        // The buffer holds max UIDs; it is then cut to the count returned, and a negative count is
        // taken as none found.
        std::vector<uint32_t> values(static_cast<size_t>(max));
        const int n = quietly([&] { return app_discovery(values.data(), max); });
        values.resize(static_cast<size_t>(std::max(n, 0)));
        // Only the discovery's own lines are kept, so the comparisons do not depend on anything
        // else the commands print.
        report = reportOf(printed());
        // Two writes per frame, so fewer than half of UNPLUG_AFTER frames means the safety net
        // never had to end the run.
        EXPECT_LT(tap->frames.size(), UNPLUG_AFTER / 2) << "the discovery ended by itself";
        return values;
    }
    // The UIDs in the registry, in table order.
    static std::vector<uint32_t> registered()
    {
        std::vector<uint32_t> uids;
        for (const dev_record& r : dev) {
            if (r.uid != 0) {
                uids.push_back(r.uid);
            }
        }
        return uids;
    }
    // The discovery's own lines of what was printed.
    static std::vector<std::string> reportOf(const std::string& printed)
    {
        std::vector<std::string> lines;
        std::istringstream in(printed);
        for (std::string line; std::getline(in, line);) {
            // The four kinds of line the discovery prints: the heading, the end with nothing left,
            // one line per UID found, and a search that ended on a UID no device answers.
            if (line == "discovery:" || line == "No device." || line.rfind("  found=", 0) == 0 ||
                line == "          not responding") {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::vector<std::string> report;
};

TEST_F(DiscoveryOnTheLine, ThreeDevicesHighestFirstThenNoDevice)
{
    // Given in ascending order, yet expected back highest first, so the order comes from the
    // discovery and not from the line description.
    const std::vector<uint32_t> found = discover(shutters({0x00000010, 0x12345678, 0x7FFFFFFF}));
    EXPECT_EQ(found, (std::vector<uint32_t>{0x7FFFFFFF, 0x12345678, 0x00000010}));
    // The registry is filled in the order the devices were found, one record each.
    EXPECT_EQ(registered(), found);
    EXPECT_EQ(report, (std::vector<std::string>{"discovery:", "  found=7FFFFFFF", "  found=12345678",
                                                "  found=00000010", "No device."}));
}

TEST_F(DiscoveryOnTheLine, ExchangesOnTheLineAreByteExact)
{
    discover(shutters({0x40000010, 0x7FFFFFFF}));
    const std::vector<std::string> entries = lineEntries();
    // The run checked below expects five starts, then five tries of the first compare, then the
    // second compare, with both devices answering it one after the other.
    const std::string start = txEntry(simRequest(ALL, {2, 1}));
    const std::string firstCompare = txEntry(simRequest(ALL, {2, 2, 0xFF, 0xFF, 0xFF, 0x7F}));
    const std::string secondCompare = txEntry(simRequest(ALL, {2, 2, 0xFF, 0xFF, 0xFF, 0x3F}));
    const std::vector<uint8_t> activity = {0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(hasRun(entries, {start, start, start, start, start, firstCompare, firstCompare, firstCompare,
                                 firstCompare, firstCompare, secondCompare, rxEntry("40000010", activity),
                                 rxEntry("7FFFFFFF", activity)}))
        << "five starts; nobody above 7FFFFFFF: five silent tries; both answer below it at once";
    for (uint32_t uid : {0x7FFFFFFFu, 0x40000010u}) {
        char from[16];
        std::snprintf(from, sizeof from, "%08X", uid);
        // Every device found gets its own mute request and sends back an acknowledgement.
        EXPECT_TRUE(hasRun(entries, {txEntry(simRequest(uid, {2, 0})), rxEntry(from, simAnswer(uid, {2, 0}))}))
            << "mute of " << from << " and its acknowledgement";
    }
}

TEST_F(DiscoveryOnTheLine, TwentyDevicesEachFoundOnce)
{
    // Neighbouring UIDs, values on either side of byte and word boundaries, and UIDs near 40000000
    // and 7FFFFFFF test where the search turns.
    const std::vector<uint32_t> uids = {0x00000001, 0x00000002, 0x00000010, 0x00000011, 0x00000100, 0x0000FFFF,
                                        0x00010000, 0x00ABCDEF, 0x0F0F0F0F, 0x12345678, 0x12345679, 0x2468ACE0,
                                        0x3FFFFFFF, 0x40000000, 0x40000001, 0x55555555, 0x6AAAAAAA, 0x7FFF0000,
                                        0x7FFFFFFE, 0x7FFFFFFF};
    const std::vector<uint32_t> found = discover(shutters(uids));
    EXPECT_EQ(found, highestFirst(uids));
    EXPECT_EQ(registered(), found);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), "No device.");
}

TEST_F(DiscoveryOnTheLine, MaxEndsTheDiscoveryWithTheHighest)
{
    EXPECT_EQ(discover(shutters({0x20, 0x30}), 1), std::vector<uint32_t>{0x30});
    // With max reached, the report has no closing "No device." line.
    EXPECT_EQ(report, (std::vector<std::string>{"discovery:", "  found=00000030"}));
}

TEST_F(DiscoveryOnTheLine, DevicesThatDoNotTakePartAreNotEntered)
{
    const struct {
        const char* what;
        std::string sim;
        std::vector<uint32_t> found;
    } cases[] = {
        {"a silent device", shutters({0x30}, "silent") + shutters({0x20, 0x10}), {0x20, 0x10}},
        {"a device that never acknowledges its mute, lowest",
         shutters({0x30, 0x20}) + shutters({0x10}, "nomute"), {0x30, 0x20}},
        {"a device that never acknowledges its mute hides those below it",
         shutters({0x30}, "nomute") + shutters({0x20}), {}},
        {"a UID with its top bit set hides every other", shutters({0x80000001, 0x10}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(discover(c.sim), c.found);
        EXPECT_EQ(registered(), c.found);
        // The registry is cleared between cases so that each case starts empty.
        dev_removeAll();
    }
}

TEST_F(DiscoveryOnTheLine, EchoedRequestsAnswerEveryCompare)
{
    // The controller hears its own compare: every compare counts as answered,
    // the search runs to FFFFFFFF, which reads as no device.
    EXPECT_EQ(discover("echo on\n" + shutters({0x10, 0x20})), std::vector<uint32_t>{});
    // No "found=" line at all: the echo alone ends the search.
    EXPECT_EQ(report, (std::vector<std::string>{"discovery:", "No device."}));
    EXPECT_TRUE(registered().empty());
}

TEST_F(DiscoveryOnTheLine, StrayBytesMisleadSearchesButEnterNoPhantom)
{
    const std::vector<uint32_t> uids = {0x10, 0x12345678, 0x7FFFFFFF};
    const std::vector<uint32_t> found = discover("noise 1\n" + shutters(uids));
    // A stray byte heard during a compare bends the search; the discovery
    // still ends, and enters only devices that acknowledged their mute.
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end(), std::greater<>()));
    for (uint32_t uid : found) {
        // Every UID found must belong to a described shutter, so a stray byte never gives a
        // phantom device.
        EXPECT_NE(std::find(uids.begin(), uids.end(), uid), uids.end()) << std::hex << uid;
    }
    EXPECT_FALSE(found.empty());
    EXPECT_EQ(registered(), found);
    EXPECT_NE(std::find(report.begin(), report.end(), "          not responding"), report.end())
        << "a stray byte made a search end on a UID that no device has";
    const std::vector<std::string> entries = lineEntries();
    // Stray bytes are logged as answers from "noise", so this shows that the noise really reached
    // the line during the run.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [](const std::string& e) { return e.rfind("RX from=noise n=1 ", 0) == 0; }));
}

}  // namespace
