// The quick discovery against the simulated line on the virtual clock: every
// device found exactly once, nothing else entered, and the line time within
// what the line may take, on quiet lines, with stray bytes, with devices that
// leave out answers, with the controller's own echo, and with devices that do
// not take part.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <set>

#include "devices/app_genUID.h"
#include "devices/device_line.h"
#include "devices/discovery_fast.h"
#include "line/line_log.h"

namespace {

using device_line::LineTest;
using device_line::Plan;
using Uids = std::vector<uint32_t>;

// A safety net: a discovery that does not end by itself makes the cable go
// away after this many writes (two per frame), and then ends.
constexpr unsigned UNPLUG_AFTER = 40000;
constexpr double S = 1e9;  // line time is in nanoseconds
// What today's thorough search takes per device on a quiet line (about 15 s)
// sets the bounds: the quick search takes at most a third of it per device
// for random UIDs, a tenth for UIDs that lie close together, 6 s for a line
// with one device; on a line with stray bytes or lost answers, at most what
// the thorough search takes on a quiet one.
constexpr double THOROUGH_PER_DEVICE = 15;
constexpr double ONE_DEVICE = 6;

std::string shutters(const Uids& uids, const std::string& options = "")
{
    std::string text;
    for (uint32_t uid : uids) {
        char line[80];
        std::snprintf(line, sizeof line, "shutter uid=%08X addr=1 %s\n", static_cast<unsigned>(uid), options.c_str());
        text += line;
    }
    return text;
}

Uids randomUids(int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::set<uint32_t> uids;
    while (static_cast<int>(uids.size()) < n) {
        uids.insert(static_cast<uint32_t>(rng() % 0xFFFFFFFEu) + 1);
    }
    return {uids.begin(), uids.end()};
}

Uids serialUids(uint32_t first, int n)
{
    Uids uids;
    for (int i = 0; i < n; ++i) {
        uids.push_back(first + static_cast<uint32_t>(i));
    }
    return uids;
}

// UIDs made from the date and time during one commissioning, a device every
// 2 to 20 seconds.
Uids dateTimeUids(int n)
{
    std::time_t t = 1767261600;  // 2026-01-01 10:00 UTC
    std::mt19937 rng(7);
    Uids uids;
    for (int i = 0; i < n; ++i) {
        t += 2 + static_cast<std::time_t>(rng() % 19);
        std::tm local{};
        gmtime_r(&t, &local);
        uids.push_back(app_genNewUID(nullptr, local));
    }
    return uids;
}

Uids sorted(Uids uids)
{
    std::sort(uids.begin(), uids.end());
    return uids;
}

class QuickDiscovery : public LineTest {
protected:
    // Describes the line (with the safety net) and runs a discovery; the UIDs
    // found, in the order found.
    Uids discover(const std::string& sim, int max = DEV_TABLE_SIZE)
    {
        describe(sim + "unplug after=" + std::to_string(UNPLUG_AFTER) + "\n");
        Uids values(DEV_TABLE_SIZE, 0);
        const int n = quietly([&] { return discoveryFast_run(values.data(), max); });
        values.resize(static_cast<size_t>(std::max(n, 0)));
        lineSeconds = static_cast<double>(sim_lineTime()) / S;
        report = printed();
        EXPECT_LT(tap->frames.size(), UNPLUG_AFTER / 2) << "the discovery ended by itself";
        return values;
    }
    static Uids registered()
    {
        Uids uids;
        for (const dev_record& r : dev) {
            if (r.uid != 0) {
                uids.push_back(r.uid);
            }
        }
        return uids;
    }
    // The compare addresses sent, one per try.
    Uids compareTries() const
    {
        Uids out;
        for (const auto& p : packets()) {
            if (p.size() == 25 && p[19] == 2 && p[20] == 2) {
                out.push_back(device_line::get32(p, 21));
            }
        }
        return out;
    }
    double lineSeconds = 0;
    std::string report;
};

struct LineCase {
    const char* what;
    std::string sim;
    Uids found;     // every UID the discovery must find, in any order
    double bound;   // line time in seconds
};

TEST_F(QuickDiscovery, EveryDeviceFoundExactlyOnceWithinItsLineTime)
{
    const Uids random20 = randomUids(20, 1);
    const Uids serial20 = serialUids(0x0C0A0100, 20);
    const Uids dated20 = dateTimeUids(20);
    const Uids aroundTopBit = {0x10, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE};
    const double random = THOROUGH_PER_DEVICE / 3;
    const double close = THOROUGH_PER_DEVICE / 10;
    const LineCase cases[] = {
        {"an empty line", "", {}, 2},
        {"one device at UID 1", shutters({1}), {1}, ONE_DEVICE},
        {"one device at 7FFFFFFF", shutters({0x7FFFFFFF}), {0x7FFFFFFF}, ONE_DEVICE},
        {"one device at 80000000", shutters({0x80000000}), {0x80000000}, ONE_DEVICE},
        {"one device at FFFFFFFE", shutters({0xFFFFFFFE}), {0xFFFFFFFE}, ONE_DEVICE},
        {"80000000 beside others, both sides of the top bit", shutters(aroundTopBit), aroundTopBit, 5 * random},
        {"random UIDs", shutters(random20), random20, 20 * random},
        {"consecutive serial numbers", shutters(serial20), serial20, 20 * close},
        {"UIDs made from the date and time", shutters(dated20), dated20, 20 * close},
        {"the controller's own echo", "echo on\n" + shutters(random20), random20, 20 * random},
        {"one stray byte a second", "noise 1\n" + shutters(random20), random20, 20 * THOROUGH_PER_DEVICE},
        {"five stray bytes a second, 2 % of the answers lost", "noise 5\n" + shutters(random20, "drop=2"), random20,
         20 * THOROUGH_PER_DEVICE},
        {"five stray bytes a second, 2 % lost, close UIDs", "noise 5\n" + shutters(serial20, "drop=2"), serial20,
         20 * THOROUGH_PER_DEVICE},
        {"every fifth answer lost", shutters(dated20, "drop=20"), dated20, 20 * THOROUGH_PER_DEVICE},
        {"echo and stray bytes", "echo on\nnoise 5\n" + shutters(serial20), serial20, 20 * THOROUGH_PER_DEVICE},
        {"a silent device is not entered", shutters({0x30}, "silent") + shutters({0x20, 0x10}), {0x20, 0x10},
         2 * random},
        {"a device that never acknowledges its mute, lowest", shutters({0x30, 0x20}) + shutters({0x10}, "nomute"),
         {0x30, 0x20}, 3 * random},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Uids found = discover(c.sim);
        EXPECT_EQ(sorted(found), sorted(c.found));
        EXPECT_EQ(registered(), found) << "entered as found, each once";
        EXPECT_LE(lineSeconds, c.bound);
        dev_removeAll();
    }
}

TEST_F(QuickDiscovery, ADeviceThatNeverMutesEndsTheDiscoveryAndHidesThoseBelow)
{
    const Uids found = discover(shutters({0x30}) + shutters({0x20}, "nomute") + shutters({0x10}));
    EXPECT_EQ(found, Uids{0x30});
    EXPECT_NE(report.find("Discovery ended: 00000020 answers but does not acknowledge its mute."), std::string::npos)
        << report;
    EXPECT_LE(lineSeconds, 30);
}

TEST_F(QuickDiscovery, OneDeviceTakesOneSearchAndOneSureCompareAtTheEnd)
{
    discover(shutters({0x12345678}));
    const Uids tries = compareTries();
    ASSERT_GE(tries.size(), 5u);
    EXPECT_EQ(Uids(tries.end() - 5, tries.end()), Uids(5, 0)) << "is anybody left? Five silent tries";
    // The first compare halves the UID space; below the middle, one compare
    // asks whether anybody is there at all, then 31 close on the UID. Three
    // steps below it look for a close one; then the compare at 0.
    EXPECT_LE(tries.size(), 1u + 1u + 31u + 3u + 5u);
    EXPECT_LE(std::count(tries.begin(), tries.end() - 5, 0u), 1);
}

TEST_F(QuickDiscovery, SearchesStartBelowTheDeviceFoundLast)
{
    discover(shutters(serialUids(0x40000000, 10)));
    const Uids tries = compareTries();
    // The first device takes a whole search; each next one, right below it,
    // one compare; below the last, three steps of 1, 4 and 16 from the UID
    // below it; then one compare more, at 0, of five tries.
    EXPECT_LE(tries.size(), 33u + 9u + 3u + 5u);
    const uint32_t lowest = 0x40000000 - 1 - (1 + 4 + 16);
    for (uint32_t at : tries) {
        EXPECT_TRUE(at == 0 || at >= lowest) << std::hex << at << ": no compare far from the devices";
    }
}

TEST_F(QuickDiscovery, DevicesAnsweringWithOneByteAreHeardOnAnEchoingLine)
{
    describe("echo on\n");
    for (uint32_t uid : {0x00000200u, 0x00000100u, 0x80000007u}) {
        Plan plan;
        plan.uid = uid;
        device(plan);  // answers a compare with one byte
    }
    Uids values(DEV_TABLE_SIZE, 0);
    const int n = quietly([&] { return discoveryFast_run(values.data(), DEV_TABLE_SIZE); });
    values.resize(static_cast<size_t>(n));
    EXPECT_EQ(sorted(values), (Uids{0x100, 0x200, 0x80000007}));
}

TEST_F(QuickDiscovery, MaxEndsTheDiscoveryWithTheHighest)
{
    EXPECT_EQ(discover(shutters({0x20, 0x30, 0x90000000}), 2), (Uids{0x90000000, 0x30}));
}

}  // namespace
