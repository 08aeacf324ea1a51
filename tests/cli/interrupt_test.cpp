// Jobs of both programs stopped by a signal at a known point of their run on
// the simulated line: "stop after=N" makes the program stop itself right
// after its N-th write, the test sends the signal and lets it go on. Each job
// finishes the frame in flight, sends nothing more, closes the cable and ends
// within a second of the signal (on the line's clock) with status 128 + the
// signal after one line on standard error that says what was stopped; its
// exit writes the simulated line's files.
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <cstdio>
#include <sstream>
#include <utility>

#include "support/line_log.h"
#include "support/run_program.h"

namespace {

enum class Program { Controller, Service };

struct Interruption {
    const char* name;
    Program program;
    std::vector<std::string> args;  // "IMAGE" stands for a 20-block firmware image
    std::string line;               // the line's description, without its stop points
    std::vector<std::pair<unsigned, int>> stops;  // after write N, this signal (0: none)
    int status;
    std::string err;  // the whole of standard error
};

void PrintTo(const Interruption& c, std::ostream* os)
{
    *os << c.name;
}

const std::string twoShutters = "shutter uid=101 addr=1\nshutter uid=125 addr=37\n";
const std::string converter = "converter uid=0C0A0001 addr=20 dali=40\n";
const std::string inLoader = "ERROR: Firmware update incomplete: every device was sent to its loader and stays "
                             "there until an update runs to its end.\n";
const std::string warning = "Stopping the firmware transfer now leaves the devices in their loader, so it goes on; "
                            "press Ctrl-C again to stop it anyway.\n";

// The line's clock at the start of each line of the line log, in seconds.
double lastTime(const std::vector<std::string>& log)
{
    double last = 0;
    for (const std::string& line : log) {
        last = std::max(last, std::atof(line.c_str()));
    }
    return last;
}

// When the program's exit closed the Value Change Dump, in seconds; -1 when
// it was not closed (the dump then does not end with a time).
double dumpEnd(const std::string& vcd)
{
    std::istringstream words(vcd);
    std::string word, last;
    while (words >> word) {
        last = word;
    }
    return last.size() > 1 && last[0] == '#' ? std::stod(last.substr(1)) / 1e6 : -1;
}

class InterruptedThreads : public testing::TestWithParam<Interruption> {
protected:
    TempDir dir;

    // Runs the case; the line log as it stood when the last signal was sent.
    ProgramRun run(const Interruption& c, std::vector<std::string>& logAtSignal)
    {
        std::string line = c.line;
        for (const auto& stop : c.stops) {
            line += "stop after=" + std::to_string(stop.first) + "\n";
        }
        std::vector<std::string> argv{c.program == Program::Controller ? OBSCURON_BINARY : OBSCURON_SERVICE_BINARY};
        for (const std::string& a : c.args) {
            argv.push_back(a == "IMAGE" ? dir.write("new.fw", std::string(20 * 64, '\x5A')) : a);
        }
        StartedProgram p(argv, {{"OBSCURON_SIM", dir.write("line.sim", line)},
                                {"OBSCURON_CABLE", "sim"},
                                {"OBSCURON_CLOCK", "virtual"},
                                {"OBSCURON_LINE_LOG", dir.path() + "/line.log"},
                                {"OBSCURON_LINE_VCD", dir.path() + "/line.vcd"},
                                {"OBSCURON_SIM_STATE", dir.path()}});
        for (const auto& stop : c.stops) {
            if (!p.waitStopped()) {
                ADD_FAILURE() << "the program did not stop after write " << stop.first;
                break;
            }
            logAtSignal = splitLines(dir.read("line.log"));
            p.signalAndGoOn(stop.second);
        }
        return p.finish();
    }
};

TEST_P(InterruptedThreads, EndsWithinASecondHavingClosedTheCable)
{
    const Interruption& c = GetParam();
    std::vector<std::string> atSignal;
    const ProgramRun r = run(c, atSignal);
    EXPECT_EQ(r.signal, 0) << "killed by the signal";
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    const std::vector<std::string> log = splitLines(dir.read("line.log"));
    // A frame is logged once it has left; at the signal one is on its way
    // (its break or its bytes written), and it is the last.
    EXPECT_EQ(txFramesOf(log).size(), txFramesOf(atSignal).size() + 1) << "only the frame in flight goes on";
    const double end = dumpEnd(dir.read("line.vcd"));
    EXPECT_GT(end, 0) << "the exit closes the simulated line's outputs";
    EXPECT_LE(end - lastTime(atSignal), 1.0) << "ends within a second of the signal";
    EXPECT_NE(dir.read("state.txt"), "") << "the exit writes the devices' state";
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, InterruptedThreads,
    testing::Values(
        // Plain DMX frames: stopped after a frame, or between a frame's break
        // and its bytes (the frame still goes out whole).
        Interruption{"DmxFirstFrameSigint", Program::Controller, {"-s", "-v", "7", "-x"}, twoShutters, {{2, SIGINT}},
                     130, "Interrupted by SIGINT: DMX output stopped after 1 of 50000 frames.\n"},
        Interruption{"DmxMidFrameSighup", Program::Controller, {"-s", "-v", "7", "-x"}, twoShutters, {{7, SIGHUP}},
                     129, "Interrupted by SIGHUP: DMX output stopped after 4 of 50000 frames.\n"},
        Interruption{"DmxLaterSigterm", Program::Controller, {"-s", "-v", "7", "-D", "4"}, twoShutters,
                     {{800, SIGTERM}}, 143, "Interrupted by SIGTERM: DMX output stopped after 400 of 50000 frames.\n"},
        Interruption{"LevelSigterm", Program::Controller, {"-s", "-a", "1", "-v", "9"}, twoShutters, {{2, SIGTERM}},
                     143, "Interrupted by SIGTERM: the level frame went out 1 of 3 times.\n"},
        Interruption{"LevelSigint", Program::Controller, {"-s", "-a", "1", "-v", "9"}, twoShutters, {{3, SIGINT}},
                     130, "Interrupted by SIGINT: the level frame went out 2 of 3 times.\n"},
        // Firmware: SIGHUP and SIGTERM stop it at once; the first SIGINT only
        // warns, the second stops. Once a reboot frame has gone out the
        // devices stay in their loader, and it says so.
        Interruption{"FirmwareSighupAmidTheRebootFrames", Program::Controller, {"-s", "-f", "IMAGE"}, twoShutters,
                     {{6, SIGHUP}}, 129,
                     inLoader + "Interrupted by SIGHUP: the firmware transfer stopped after 0 of 20 blocks.\n"},
        Interruption{"FirmwareSigtermInTheWaitAfterThem", Program::Controller, {"-s", "-f", "IMAGE"}, twoShutters,
                     {{10, SIGTERM}}, 143,
                     inLoader + "Interrupted by SIGTERM: the firmware transfer stopped after 0 of 20 blocks.\n"},
        Interruption{"FirmwareSigtermToOneAddress", Program::Controller, {"-s", "-a", "37", "-f", "IMAGE"},
                     twoShutters, {{20, SIGTERM}}, 143,
                     "ERROR: Firmware update incomplete: the device at DMX address 37 was sent to its loader and "
                     "stays there until an update runs to its end.\n"
                     "Interrupted by SIGTERM: the firmware transfer stopped after 1 of 20 blocks.\n"},
        Interruption{"FirmwareTwoSigints", Program::Controller, {"-s", "-f", "IMAGE"}, twoShutters,
                     {{14, SIGINT}, {60, SIGINT}}, 130,
                     warning + inLoader + "Interrupted by SIGINT: the firmware transfer stopped after 5 of 20 blocks.\n"},
        // The service program: a discovery and a DALI list read.
        Interruption{"DiscoverySigint", Program::Service, {"discover"}, twoShutters, {{30, SIGINT}}, 130,
                     "obscuron-service: interrupted by SIGINT: the command discover did not run to its end\n"},
        Interruption{"DiscoveryAnnouncedSigterm", Program::Service, {"discover"}, twoShutters, {{4, SIGTERM}}, 143,
                     "obscuron-service: interrupted by SIGTERM: the command discover did not run to its end\n"},
        Interruption{"DaliListSigterm", Program::Service, {"dali", "0C0A0001", "list"}, converter, {{40, SIGTERM}},
                     143, "obscuron-service: interrupted by SIGTERM: the command dali list did not run to its end\n"},
        Interruption{"DaliParametersSighup", Program::Service, {"--json", "dali", "0C0A0001", "list"}, converter,
                     {{150, SIGHUP}}, 129,
                     "obscuron-service: interrupted by SIGHUP: the command dali list did not run to its end\n"}),
    [](const testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// The first Ctrl-C leaves the transfer going: between the two signals the
// blocks go on, and the loader holds every block that went out whole.
TEST(InterruptedFirmwareThreads, TheFirstCtrlCOnlyWarns)
{
    TempDir dir;
    StartedProgram p({OBSCURON_BINARY, "-s", "-f", dir.write("new.fw", std::string(20 * 64, '\x5A'))},
                     {{"OBSCURON_SIM", dir.write("line.sim", twoShutters + "stop after=14\nstop after=60\n")},
                      {"OBSCURON_CABLE", "sim"},
                      {"OBSCURON_CLOCK", "virtual"},
                      {"OBSCURON_LINE_LOG", dir.path() + "/line.log"},
                      {"OBSCURON_SIM_STATE", dir.path()}});
    ASSERT_TRUE(p.waitStopped());
    p.signalAndGoOn(SIGINT);
    ASSERT_TRUE(p.waitStopped()) << "the first SIGINT did not stop the transfer";
    EXPECT_EQ(txFramesOf(splitLines(dir.read("line.log"))).size(), 29u) << "frame 30 is on its way";
    p.signalAndGoOn(SIGINT);
    const ProgramRun r = p.finish();
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(txFramesOf(splitLines(dir.read("line.log"))).size(), 30u) << "nothing after the second";
    for (const std::string& line : splitLines(dir.read("state.txt"))) {
        EXPECT_NE(line.find(" fw=5"), std::string::npos) << "five whole blocks: " << line;
    }
    EXPECT_EQ(dir.read("00000125.fw"), std::string(5 * 64, '\x5A'));
}

// `obscuron -s -f IMAGE | head -1`: the closed standard output does not end
// the transfer, which runs to its end.
TEST(InterruptedFirmwareThreads, AClosedStandardOutputOnlyStopsThePrinting)
{
    TempDir dir;
    const std::string image(400 * 64, '\x33');  // its progress lines fill the pipe's buffer many times
    StartedProgram p({OBSCURON_BINARY, "-s", "-f", dir.write("new.fw", image)},
                     {{"OBSCURON_SIM", dir.write("line.sim", twoShutters)},
                      {"OBSCURON_CABLE", "sim"},
                      {"OBSCURON_CLOCK", "virtual"},
                      {"OBSCURON_SIM_STATE", dir.path()}},
                     true);
    const ProgramRun r = p.finish();
    EXPECT_EQ(r.signal, 0) << "killed by SIGPIPE";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Obscuron controller\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("00000101.fw"), image);
    EXPECT_EQ(dir.read("00000125.fw"), image);
}

// The service program's cable watch: a cable pulled during a DALI list ends
// the command at once through its normal path, so that the program's exit
// still closes the line's outputs and writes the devices' state.
TEST(InterruptedServiceThreads, APulledCableEndsTheCommandThroughItsExit)
{
    TempDir dir;
    const ProgramRun r = runService({"dali", "0C0A0001", "list"},
                                    {{"OBSCURON_SIM", dir.write("line.sim", converter + "unplug after=40\n")},
                                     {"OBSCURON_CABLE", "sim"},
                                     {"OBSCURON_CLOCK", "virtual"},
                                     {"OBSCURON_LINE_LOG", dir.path() + "/line.log"},
                                     {"OBSCURON_LINE_VCD", dir.path() + "/line.vcd"},
                                     {"OBSCURON_SIM_STATE", dir.path()}});
    EXPECT_EQ(r.status, 2) << r.err;
    const double end = dumpEnd(dir.read("line.vcd"));
    EXPECT_GT(end, 0) << "the exit closes the simulated line's outputs";
    EXPECT_LE(end - lastTime(splitLines(dir.read("line.log"))), 1.0);
    EXPECT_NE(dir.read("state.txt"), "");
}

// With --json the interrupted command's document says the same.
TEST(InterruptedServiceThreads, TheDocumentCarriesTheStatus)
{
    TempDir dir;
    StartedProgram p({OBSCURON_SERVICE_BINARY, "--json", "discover"},
                     {{"OBSCURON_SIM", dir.write("line.sim", twoShutters + "stop after=20\n")},
                      {"OBSCURON_CABLE", "sim"},
                      {"OBSCURON_CLOCK", "virtual"}});
    ASSERT_TRUE(p.waitStopped());
    p.signalAndGoOn(SIGTERM);
    const ProgramRun r = p.finish();
    EXPECT_EQ(r.status, 143);
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["command"], "discover");
    EXPECT_EQ(doc["status"], 143);
    EXPECT_EQ(doc["error"], "interrupted by SIGTERM: the command discover did not run to its end");
}

}  // namespace
