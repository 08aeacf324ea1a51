// Discovery on the simulated line with the virtual clock: the thorough search
// against the quick one, over lines of 1 to 200 devices with random UIDs and
// with UIDs that lie close together (consecutive serial numbers, UIDs made
// from the date and time a few seconds apart), all below 80000000 where the
// thorough search finds them too, and random UIDs of the whole space
// ("random32", the top bit set on about half of them), on a quiet line, with stray
// bytes, with devices that leave out answers, and with the controller's own
// echo, each over several seeds. For every case it prints the devices found
// (and in how many runs each exactly once), the line time in all and per
// device, the compares, tries and mutes made, the quick search's speed-up
// over the thorough one and its compares against the bound of
// N x (32 - log2 N) compares.
//
//   discovery_speed [--seeds N] [--sizes 1,4,...] [--lines quiet,noise1,...]
//                   [--uids random,serial,datetime,random32] [--quick-only] [--noise-sweep]
//                   [--verbose]
//
// --noise-sweep: the quick search alone on lines of 20 devices with ever
// more stray bytes a second, where it stops finding every device.
// --verbose: after each quick discovery its own summary line.
#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "devices/app_discovery.h"
#include "devices/app_genUID.h"
#include "devices/devices.h"
#include "devices/discovery_fast.h"
#include "platform/ft_backend.h"
#include "platform/os_time.h"
#include "protocol/cable.h"
#include "sim/sim.h"
#include "sim/sim_world.h"

namespace {

constexpr uint32_t TOP_UID = 0xFFFFFFFE;
// The thorough search finds no UID with the top bit set (and then none at
// all): the UIDs it is measured with lie below it.
constexpr uint32_t LOW_TOP_UID = 0x7FFFFFFF;

// Counts the compare and mute frames the controller sends.
class Counter : public SimDevice {
public:
    uint32_t uid() const override { return 0; }
    std::string stateLine() const override { return "counter"; }
    void onFrame(const SimTxGroup& frame, SimLine&) override
    {
        const std::vector<uint8_t>& f = frame.bytes;
        if (f.size() < 21 || f[0] != 0x91 || f[3] != 0xFD || f[19] != 2) {
            return;
        }
        tries += f[20] == 2 ? 1 : 0;
        mutes += f[20] == 0 ? 1 : 0;
    }
    int tries = 0;
    int mutes = 0;
};

struct Line {
    std::string name;
    std::string head;     // directives before the devices
    std::string options;  // options of every device
};

const std::vector<Line> allLines = {
    {"quiet", "", ""},
    {"noise1", "noise 1\n", ""},
    {"noise5+drop2", "noise 5\n", "drop=2"},
    {"echo", "echo on\n", ""},
};

struct Run {
    bool exact = false;  // every device found, each once, nothing else
    int found = 0;
    double seconds = 0;
    int compares = 0;
    int tries = 0;
    int mutes = 0;
    int unacknowledged = 0;
};

// n UIDs from 1 to top.
std::vector<uint32_t> randomUids(int n, uint32_t top, std::mt19937_64& rng)
{
    std::set<uint32_t> uids;
    while (static_cast<int>(uids.size()) < n) {
        uids.insert(static_cast<uint32_t>(rng() % top) + 1);
    }
    return {uids.begin(), uids.end()};
}

std::vector<uint32_t> serialUids(int n, std::mt19937_64& rng)
{
    const uint32_t base = static_cast<uint32_t>(rng() % (LOW_TOP_UID - static_cast<uint32_t>(n))) + 1;
    std::vector<uint32_t> uids;
    for (int i = 0; i < n; ++i) {
        uids.push_back(base + static_cast<uint32_t>(i));
    }
    return uids;
}

// UIDs made from the date and time, one device every 2 to 20 seconds from a
// moment in the years 2020 to 2029 (UTC stands in for the local time).
std::vector<uint32_t> dateTimeUids(int n, std::mt19937_64& rng)
{
    std::time_t t = 1577836800 + static_cast<std::time_t>(rng() % (10ull * 365 * 24 * 3600));
    std::set<uint32_t> uids;
    while (static_cast<int>(uids.size()) < n) {
        t += 2 + static_cast<std::time_t>(rng() % 19);
        std::tm local{};
        gmtime_r(&t, &local);
        uids.insert(app_genNewUID(nullptr, local));
    }
    return {uids.begin(), uids.end()};
}

std::vector<uint32_t> makeUids(const std::string& kind, int n, uint64_t seed)
{
    std::mt19937_64 rng(seed * 7919 + static_cast<uint64_t>(n));
    if (kind == "serial") {
        return serialUids(n, rng);
    }
    if (kind == "datetime") {
        return dateTimeUids(n, rng);
    }
    return randomUids(n, kind == "random32" ? TOP_UID : LOW_TOP_UID, rng);
}

std::string describe(const Line& line, const std::vector<uint32_t>& uids)
{
    std::string text = "cables 1\n" + line.head;
    for (uint32_t uid : uids) {
        char row[80];
        std::snprintf(row, sizeof row, "shutter uid=%08X addr=1 %s\n", static_cast<unsigned>(uid),
                      line.options.c_str());
        text += row;
    }
    return text;
}

// Runs fn with standard output (the discovery's own lines) in a file; returns
// what was printed.
template <class F>
std::string quietly(F fn)
{
    std::fflush(stdout);
    FILE* kept = std::tmpfile();
    if (!kept) {
        std::perror("discovery_speed: no temporary file");
        std::exit(2);
    }
    const int saved = dup(1);
    dup2(fileno(kept), 1);
    fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::rewind(kept);
    char buffer[4096];
    for (size_t got = std::fread(buffer, 1, sizeof buffer, kept); got > 0;
         got = std::fread(buffer, 1, sizeof buffer, kept)) {
        text.append(buffer, got);
    }
    std::fclose(kept);
    return text;
}

int occurrences(const std::string& all, const std::string& text)
{
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) {
        ++n;
    }
    return n;
}

bool verbose = false;  // print each quick discovery's own summary line

// The last line of text that begins with prefix.
std::string lastLineOf(const std::string& text, const std::string& prefix)
{
    std::istringstream in(text);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            last = line;
        }
    }
    return last;
}

Run discover(bool quick, const Line& line, const std::vector<uint32_t>& uids)
{
    cable_free();
    if (!sim_configure(describe(line, uids), "bench.sim")) {
        std::exit(2);
    }
    auto counter = std::make_unique<Counter>();
    Counter* counts = counter.get();
    {
        auto lock = sim_lock();
        sim_world().devices.push_back(std::move(counter));
    }
    dev_removeAll();
    std::vector<uint32_t> values(DEV_TABLE_SIZE, 0);
    int n = 0;
    const std::string printed = quietly([&] {
        n = quick ? discoveryFast_run(values.data(), DEV_TABLE_SIZE) : app_discovery(values.data(), DEV_TABLE_SIZE);
    });
    Run r;
    r.found = n;
    r.seconds = static_cast<double>(sim_lineTime()) / 1e9;
    r.tries = counts->tries;
    r.mutes = counts->mutes;
    r.unacknowledged = quick ? discoveryFast_lastCounts().unacknowledged : 0;
    // The thorough search makes 36 compares a pass; a pass ends in a UID or
    // in "No device.".
    r.compares = quick ? discoveryFast_lastCounts().compares
                       : DISCOVERY_COMPARES * (occurrences(printed, "  found=") + occurrences(printed, "No device."));
    std::vector<uint32_t> got(values.begin(), values.begin() + std::max(n, 0));
    std::sort(got.begin(), got.end());
    r.exact = got == uids;
    // The thorough search misses devices on most lines but the quiet ones:
    // told only when asked.
    if (!r.exact && (quick || verbose)) {
        std::vector<uint32_t> missed, extra;
        std::set_difference(uids.begin(), uids.end(), got.begin(), got.end(), std::back_inserter(missed));
        std::set_difference(got.begin(), got.end(), uids.begin(), uids.end(), std::back_inserter(extra));
        std::printf("  %s discovery on %s: %zu of %zu missed (first %08X), %zu more found than there are\n",
                    quick ? "quick" : "thorough", line.name.c_str(), missed.size(), uids.size(),
                    missed.empty() ? 0u : static_cast<unsigned>(missed[0]), got.size() - (uids.size() - missed.size()));
        if (verbose) {
            std::printf("%s", printed.c_str());
        }
    }
    if (verbose && quick) {
        std::printf("  %s\n", lastLineOf(printed, "discovery: ").c_str());
    }
    return r;
}

struct Sum {
    int runs = 0;
    int exact = 0;
    double found = 0, seconds = 0, compares = 0, tries = 0, mutes = 0, unacknowledged = 0;
    void add(const Run& r)
    {
        ++runs;
        exact += r.exact ? 1 : 0;
        found += r.found;
        seconds += r.seconds;
        compares += r.compares;
        tries += r.tries;
        mutes += r.mutes;
        unacknowledged += r.unacknowledged;
    }
    double mean(double total) const { return runs ? total / runs : 0; }
};

double boundCompares(int n)
{
    return n * (32 - std::log2(static_cast<double>(n)));
}

void printHeader()
{
    std::printf("%-13s %-8s %4s | %-11s %7s %6s %5s %5s | %-11s %6s %5s %5s %5s %5s %5s | %7s %7s\n", "line", "uids",
                "N", "thorough", "time s", "s/dev", "comp", "tries", "quick", "time s", "s/dev", "comp", "tries", "mutes",
                "unack", "speedup", "c/bound");
}

std::string foundText(const Sum& s, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f/%d %d/%d", s.mean(s.found), n, s.exact, s.runs);
    return text;
}

void printRow(const Line& line, const std::string& kind, int n, const Sum& old, const Sum& quick, bool withOld)
{
    const double perDevice = quick.mean(quick.seconds) / n;
    std::printf("%-13s %-8s %4d | ", line.name.c_str(), kind.c_str(), n);
    if (withOld) {
        std::printf("%-11s %7.1f %6.2f %5.0f %5.0f | ", foundText(old, n).c_str(), old.mean(old.seconds),
                    old.mean(old.seconds) / n, old.mean(old.compares), old.mean(old.tries));
    } else {
        std::printf("%-11s %7s %6s %5s %5s | ", "-", "-", "-", "-", "-");
    }
    std::printf("%-11s %6.1f %5.2f %5.0f %5.0f %5.0f %5.1f | ", foundText(quick, n).c_str(), quick.mean(quick.seconds),
                perDevice, quick.mean(quick.compares), quick.mean(quick.tries), quick.mean(quick.mutes),
                quick.mean(quick.unacknowledged));
    if (withOld && quick.seconds > 0 && old.exact == old.runs) {
        std::printf("%6.1fx ", old.seconds / quick.seconds);
    } else {
        std::printf("%7s ", "-");
    }
    std::printf("%7.2f\n", quick.mean(quick.compares) / boundCompares(n));
    std::fflush(stdout);
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        out.push_back(item);
    }
    return out;
}

struct Options {
    int seeds = 3;
    std::vector<int> sizes = {1, 4, 20, 50, 200};
    std::vector<std::string> lines = {"quiet", "noise1", "noise5+drop2", "echo"};
    std::vector<std::string> uids = {"random", "serial", "datetime", "random32"};
    bool quickOnly = false;
    bool noiseSweep = false;
};

Options readOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--seeds" && more) {
            o.seeds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--sizes" && more) {
            o.sizes.clear();
            for (const std::string& s : splitList(argv[++i])) {
                o.sizes.push_back(std::clamp(std::atoi(s.c_str()), 1, DEV_TABLE_SIZE));
            }
        } else if (a == "--lines" && more) {
            o.lines = splitList(argv[++i]);
        } else if (a == "--uids" && more) {
            o.uids = splitList(argv[++i]);
        } else if (a == "--quick-only") {
            o.quickOnly = true;
        } else if (a == "--noise-sweep") {
            o.noiseSweep = true;
        } else if (a == "--verbose") {
            verbose = true;
        } else {
            std::fprintf(stderr,
                         "usage: discovery_speed [--seeds N] [--sizes 1,4,...] [--lines quiet,noise1,noise5+drop2,echo]\n"
                         "                       [--uids random,serial,datetime,random32] [--quick-only] [--noise-sweep]\n"
                         "                       [--verbose]\n");
            std::exit(1);
        }
    }
    return o;
}

void compareStrategies(const Options& o)
{
    printHeader();
    for (const Line& line : allLines) {
        if (std::find(o.lines.begin(), o.lines.end(), line.name) == o.lines.end()) {
            continue;
        }
        for (const std::string& kind : o.uids) {
            for (int n : o.sizes) {
                Sum old, quick;
                for (int seed = 1; seed <= o.seeds; ++seed) {
                    const std::vector<uint32_t> uids = makeUids(kind, n, static_cast<uint64_t>(seed));
                    if (!o.quickOnly) {
                        old.add(discover(false, line, uids));
                    }
                    quick.add(discover(true, line, uids));
                }
                printRow(line, kind, n, old, quick, !o.quickOnly);
            }
        }
    }
}

// The quick search alone with ever more stray bytes, until it misses devices.
void noiseSweep(const Options& o)
{
    printHeader();
    for (int noise : {5, 10, 15, 20, 25, 30, 40, 50, 100}) {
        for (const std::string& kind : o.uids) {
            const Line line{"noise" + std::to_string(noise), "noise " + std::to_string(noise) + "\n", ""};
            const int n = 20;
            Sum quick;
            for (int seed = 1; seed <= o.seeds; ++seed) {
                quick.add(discover(true, line, makeUids(kind, n, static_cast<uint64_t>(seed))));
            }
            printRow(line, kind, n, Sum{}, quick, false);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const Options o = readOptions(argc, argv);
    ft_selectBackend("sim");
    os_clockUseVirtual(true);
    std::printf("Discovery on the simulated line, virtual clock; means over %d seed(s) per case.\n", o.seeds);
    std::printf("found: devices found / on the line, then runs with every device found exactly once / runs.\n");
    std::printf("speedup: thorough line time / quick line time, where the thorough search found every device.\n");
    std::printf("c/bound: quick compares / N x (32 - log2 N). unack: mutes nobody acknowledged.\n\n");
    if (o.noiseSweep) {
        noiseSweep(o);
    } else {
        compareStrategies(o);
    }
    return 0;
}
