// What `obscuron-service save` costs on a large line: the program runs on the
// simulated line on the virtual clock, where every wait lasts exactly as long
// on the line as in real time but costs no wall time, so the line time is what
// a technician would wait on a real line and the wall time what the program
// itself spends. Two ways: with a discovery, and with the UIDs named.
//
//   line_save [--converters N] [--lamps K] [--runs R]     (default 50, 16, 3)
//
// Prints, per way, the line time in all and up to the first DALI request
// (the discovery and the setup reads), the frames sent, and the wall time
// (median and worst of the runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/line_log.h"
#include "support/run_program.h"

namespace {

struct Options {
    int converters = 50;
    int lamps = 16;
    int runs = 3;
};

struct Measure {
    double lineSeconds = 0;       // the last line of the log
    double beforeDaliSeconds = 0; // the first DALI request
    size_t frames = 0;
    std::vector<double> wall;
};

bool isDaliRequest(const LoggedFrame& f)
{
    return f.bytes.size() > 20 && startsWith(f.bytes, {0x91, 0x5E, 0x3C, 0xFD}) && f.bytes[19] == 3 &&
           f.bytes[20] == 0x30;
}

std::string description(const Options& o, std::vector<std::string>& uids)
{
    std::string text;
    for (int i = 0; i < o.converters; ++i) {
        char uid[16];
        std::snprintf(uid, sizeof uid, "%08X", 0x0C0B0000u + 37u * static_cast<unsigned>(i + 1));
        uids.push_back(uid);
        text += "converter uid=" + std::string(uid) + " addr=" + std::to_string(1 + (i * 10) % 500) +
                " dali=" + std::to_string(o.lamps) + "\n";
    }
    return text;
}

bool measure(const TempDir& dir, const std::vector<std::string>& args, int runs, Measure& m)
{
    for (int run = 0; run < runs; ++run) {
        std::remove((dir.path() + "/line.log").c_str());
        const auto start = std::chrono::steady_clock::now();
        const ProgramRun r = runService(args, {{"OBSCURON_CABLE", "sim"},
                                               {"OBSCURON_CLOCK", "virtual"},
                                               {"OBSCURON_SIM", dir.path() + "/line.sim"},
                                               {"OBSCURON_LINE_LOG", dir.path() + "/line.log"}});
        m.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r.status != 0) {
            std::fprintf(stderr, "line_save: the program ended with %d: %s\n", r.status, r.err.c_str());
            return false;
        }
    }
    const std::vector<std::string> log = splitLines(dir.read("line.log"));
    if (!log.empty()) {
        m.lineSeconds = std::atof(log.back().c_str());
    }
    const std::vector<LoggedFrame> frames = txFramesOf(log);
    m.frames = frames.size();
    const auto dali = std::find_if(frames.begin(), frames.end(), isDaliRequest);
    m.beforeDaliSeconds = dali == frames.end() ? m.lineSeconds : dali->t;
    std::sort(m.wall.begin(), m.wall.end());
    return true;
}

void report(const char* way, const Options& o, const Measure& m)
{
    std::printf("%-18s line %8.1f s (discovery and setups %7.1f s, lamps %7.1f s), %6zu frames; "
                "wall median %.2f s, worst %.2f s over %d runs\n",
                way, m.lineSeconds, m.beforeDaliSeconds, m.lineSeconds - m.beforeDaliSeconds, m.frames,
                m.wall[m.wall.size() / 2], m.wall.back(), o.runs);
}

bool readOptions(int argc, char* argv[], Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--converters") == 0 && value > 0 && value <= 190) {
            o.converters = value;
        } else if (std::strcmp(argv[i], "--lamps") == 0 && value >= 0 && value <= 64) {
            o.lamps = value;
        } else if (std::strcmp(argv[i], "--runs") == 0 && value > 0) {
            o.runs = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    Options o;
    if (!readOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: line_save [--converters 1..190] [--lamps 0..64] [--runs N]\n");
        return 1;
    }
    TempDir dir;
    std::vector<std::string> uids;
    dir.write("line.sim", description(o, uids));
    std::printf("save of %d converters with %d lamps each, simulated line, virtual clock\n", o.converters, o.lamps);
    Measure found, named;
    std::vector<std::string> namedArgs = {"save", dir.path() + "/named.json"};
    namedArgs.insert(namedArgs.end(), uids.begin(), uids.end());
    if (!measure(dir, {"save", dir.path() + "/found.json"}, o.runs, found) || !measure(dir, namedArgs, o.runs, named)) {
        return 1;
    }
    report("with a discovery", o, found);
    report("UIDs named", o, named);
    return 0;
}
