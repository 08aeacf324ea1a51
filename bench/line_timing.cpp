// Line timing of the program on the simulated line in real time.
//
// Runs the program in three scenarios (plain DMX frames, a level frame, a
// short firmware transfer), each first on the virtual clock, where every wait
// lasts exactly what the program asks for (the model), and then on the real
// clock under three conditions: the machine as it is (quiet, ideally), a
// synthetic load of one busy process per core, and the same load with the
// program kept in the normal scheduling class. From the line log it takes,
// frame by frame, the frame period, the break and the mark-after-break, and
// reports each as milliseconds and as the ratio to the same frame of the model
// (median, p5, p95, worst), together with the processor time the program used.
//
//   line_timing [--seconds N] [--runs N] PROGRAM
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/line_log.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Scenario {
    const char* name;
    std::vector<std::string> args;
    int runs;            // separate program runs, each with its own log
    double seconds;      // > 0: the run is stopped after this long
};

struct Condition {
    const char* name;
    bool load;
    bool normalClass;
};

// What one real-clock condition gathered over all runs of a scenario.
struct Samples {
    std::vector<double> excess[3];  // period, break, mab: ms beyond the model's frame
    std::vector<double> ratio[3];   // the same as the ratio to the model's frame
    std::vector<double> model[3];   // the model's frames, ms
    double cpu = 0;                // processor seconds used
    double wall = 0;               // seconds the program ran
    std::set<std::string> notes;   // the program's own timing report (its class)
    std::vector<int> lateUs;       // ... the wake-up lateness it measured
    std::vector<int> spinUs;       // ... and the margin it spins
};

const char* const kMetric[3] = {"period", "break", "mab"};

std::string tempDir;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::vector<LoggedFrame> readLog(const std::string& path)
{
    std::vector<LoggedFrame> frames;
    std::ifstream in(path);
    LoggedFrame f;
    for (std::string line; std::getline(in, line);) {
        if (readTxFrame(line, f)) {
            frames.push_back(f);
        }
    }
    return frames;
}

// Period, break and mark-after-break of frame i, in ms; the period (NAN for
// the last frame) runs from this frame's break to the next one's, since the
// log stamps a frame with its first byte.
std::array<double, 3> measure(const std::vector<LoggedFrame>& frames, size_t i)
{
    auto breakAt = [&](size_t k) { return frames[k].t * 1000.0 - (frames[k].breakUs + frames[k].mabUs) / 1000.0; };
    const double period = i + 1 < frames.size() ? breakAt(i + 1) - breakAt(i) : NAN;
    return {period, frames[i].breakUs / 1000.0, frames[i].mabUs / 1000.0};
}

size_t framesIn(const std::string& path)
{
    std::ifstream in(path);
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

[[noreturn]] void execProgram(const std::string& program, const Scenario& sc, const std::string& log,
                              const std::string& err, bool virtualClock, bool normalClass)
{
    unsetenv("OBSCURON_SIM");
    unsetenv("OBSCURON_SIM_STATE");
    unsetenv("OBSCURON_LINE_VCD");
    setenv("OBSCURON_CABLE", "sim", 1);
    setenv("OBSCURON_LINE_LOG", log.c_str(), 1);
    setenv("OBSCURON_TIMING", normalClass ? "report,normal" : "report", 1);
    if (virtualClock) {
        setenv("OBSCURON_CLOCK", "virtual", 1);
    } else {
        unsetenv("OBSCURON_CLOCK");
    }
    const int out = open("/dev/null", O_WRONLY);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(errFd, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : sc.args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    std::_Exit(127);
}

struct RunResult {
    double cpu;
    double wall;
    std::string err;
};

// Runs the program once. It is stopped (SIGTERM) after `seconds` when that is
// positive, or as soon as its log holds `frames` frames when that is positive.
RunResult runOnce(const std::string& program, const Scenario& sc, const std::string& log, bool virtualClock,
                  bool normalClass, double seconds, size_t frames)
{
    const std::string err = log + ".err";
    std::remove(log.c_str());
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execProgram(program, sc, log, err, virtualClock, normalClass);
    }
    bool stopped = false;
    int status = 0;
    struct rusage ru{};
    while (wait4(pid, &status, WNOHANG, &ru) == 0) {
        const bool due = (seconds > 0 && since(t0) >= seconds) || (frames > 0 && framesIn(log) >= frames);
        if (due && !stopped) {
            kill(pid, SIGTERM);
            stopped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    return {cpu, since(t0), readText(err)};
}

// One busy process per core, as long as the object lives.
class SyntheticLoad {
public:
    explicit SyntheticLoad(bool on)
    {
        const long cores = on ? sysconf(_SC_NPROCESSORS_ONLN) : 0;
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long n = 0;
                for (;;) {
                    n = n + 1;
                }
            }
            pids_.push_back(pid);
        }
    }
    ~SyntheticLoad()
    {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    size_t size() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

void addNotes(const std::string& err, Samples& s)
{
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        int late = 0, spin = 0;
        if (std::sscanf(line.c_str(), "Timing: a sleeper wakes %d us late (median of a series); waits spin their last %d us",
                        &late, &spin) == 2) {
            s.lateUs.push_back(late);
            s.spinUs.push_back(spin);
        } else if (line.rfind("Timing:", 0) == 0) {
            s.notes.insert(line.substr(8));
        }
    }
}

// "58 us", or "52-61 us" over several runs.
std::string range(std::vector<int> v)
{
    std::sort(v.begin(), v.end());
    const std::string low = std::to_string(v.front());
    return (v.front() == v.back() ? low : low + "-" + std::to_string(v.back())) + " us";
}

// Adds the frames of one real run, each paired with the same frame of the model.
void addRun(const std::vector<LoggedFrame>& real, const std::vector<LoggedFrame>& model, Samples& s)
{
    for (size_t i = 0; i < std::min(real.size(), model.size()); ++i) {
        const std::array<double, 3> ms = measure(real, i);
        const std::array<double, 3> mms = measure(model, i);
        for (int m = 0; m < 3; ++m) {
            if (!std::isnan(ms[m]) && !std::isnan(mms[m]) && mms[m] > 0) {
                s.excess[m].push_back(ms[m] - mms[m]);
                s.model[m].push_back(mms[m]);
                s.ratio[m].push_back(ms[m] / mms[m]);
            }
        }
    }
}

double rank(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::min(v.size() - 1, i > 0 ? i - 1 : 0)];
}

double median(const std::vector<double>& v) { return rank(v, 0.5); }

void printSamples(const char* condition, const Samples& s)
{
    std::printf("  %s\n", condition);
    for (int m = 0; m < 3; ++m) {
        if (s.ratio[m].empty()) {
            std::printf("    %-7s no frames\n", kMetric[m]);
            continue;
        }
        const double base = median(s.model[m]);
        std::printf("    %-7s %8.3f ms  ", kMetric[m], base);
        for (double p : {0.5, 0.05, 0.95, 1.0}) {
            std::printf(" %8.3f %6.4f", base + rank(s.excess[m], p), rank(s.ratio[m], p));
        }
        std::printf("   (%zu)\n", s.ratio[m].size());
    }
    std::printf("    cpu     %.1f%% of a core (%.2f s in %.1f s)\n", s.wall > 0 ? 100.0 * s.cpu / s.wall : 0.0,
                s.cpu, s.wall);
    if (!s.lateUs.empty()) {
        std::printf("    the program: a sleeper wakes %s late, waits spin their last %s\n", range(s.lateUs).c_str(),
                    range(s.spinUs).c_str());
    }
    for (const std::string& note : s.notes) {
        std::printf("    the program: %s\n", note.c_str());
    }
    if (s.notes.empty() && s.lateUs.empty()) {
        std::printf("    (the program printed no timing report)\n");
    }
    std::fflush(stdout);
}

void runScenario(const std::string& program, const Scenario& sc, const std::vector<Condition>& conditions)
{
    const std::string log = tempDir + "/line.log";
    std::printf("\n%s: obscuron", sc.name);
    for (const std::string& a : sc.args) {
        std::printf(" %s", a.c_str());
    }
    if (sc.seconds > 0) {
        std::printf("   (%.0f s a condition)", sc.seconds);
    } else {
        std::printf("   (%d run%s a condition)", sc.runs, sc.runs > 1 ? "s" : "");
    }
    std::printf("\n  %-16s %-10s %17s %15s %15s %15s\n", "", "model", "median", "p5", "p95", "worst");
    std::printf("  %-16s %-10s   %s\n", "", "", "each: ms (the model's median plus the excess over the model's frame) and ratio");

    // The model: the same run on the virtual clock; a timed run is cut at a
    // frame count its real runs cannot reach.
    const size_t cap = sc.seconds > 0 ? static_cast<size_t>(sc.seconds * 1000.0 / 40.0) + 10 : 0;
    runOnce(program, sc, log, true, false, 0, cap);
    const std::vector<LoggedFrame> model = readLog(log);

    for (const Condition& c : conditions) {
        const std::string before = loadAverage();
        Samples s;
        {
            SyntheticLoad load(c.load);
            for (int r = 0; r < sc.runs; ++r) {
                const RunResult rr = runOnce(program, sc, log, false, c.normalClass, sc.seconds, 0);
                s.cpu += rr.cpu;
                s.wall += rr.wall;
                addNotes(rr.err, s);
                addRun(readLog(log), model, s);
            }
        }
        const std::string label = std::string(c.name) + "   load average " + before + " -> " + loadAverage();
        printSamples(label.c_str(), s);
    }
}

std::string writeFirmware()
{
    const std::string path = tempDir + "/short.fw";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 8 * 64; ++i) {
        out.put(static_cast<char>(i * 7));
    }
    return path;
}

int usage()
{
    std::fputs("usage: line_timing [--seconds N] [--runs N] PROGRAM\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 20;
    int runs = 20;
    std::string program;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (program.empty() && a[0] != '-') {
            program = a;
        } else {
            return usage();
        }
    }
    if (program.empty() || seconds <= 0 || runs <= 0 || access(program.c_str(), X_OK) != 0) {
        return usage();
    }
    char dir[] = "/tmp/line_timing.XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    tempDir = dir;

    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("Line timing of %s on the simulated line, real clock\n", program.c_str());
    std::printf("%ld cores; load average at start %s\n", cores, loadAverage().c_str());
    std::printf("model: the same program on the virtual clock, where every wait lasts what it asks for\n");
    std::printf("conditions: quiet; load = %ld busy processes; normal = kept out of the real-time class\n", cores);

    const std::string firmware = writeFirmware();
    const std::vector<Scenario> scenarios = {
        {"plain frames", {"-s", "-v", "7", "-x"}, 1, seconds},
        {"level frame", {"-s", "-a", "3", "-v", "128"}, runs, 0},
        {"firmware, 8 blocks", {"-s", "-f", firmware}, 1, 0},
    };
    const std::vector<Condition> conditions = {
        {"quiet", false, false},
        {"load", true, false},
        {"load, normal class", true, true},
    };
    for (const Scenario& sc : scenarios) {
        runScenario(program, sc, conditions);
    }
    std::remove(firmware.c_str());
    std::remove((tempDir + "/line.log").c_str());
    std::remove((tempDir + "/line.log.err").c_str());
    rmdir(dir);
    return 0;
}
