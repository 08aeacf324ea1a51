// The wire dump read back by a standard logic-analyser UART decoder gives the
// bytes of the line log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/line_log.h"
#include "support/run_program.h"

namespace {

std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.append(buf, n);
    }
    pclose(pipe);
    return out;
}

// The bytes the log says went out: each frame behind its break, whose long
// low period a decoder at 250000 baud reads as one zero byte.
std::vector<std::string> loggedBytes(const std::string& log)
{
    std::vector<std::string> bytes;
    char hex[3];
    for (const LoggedFrame& f : txFramesOf(splitLines(log))) {
        bytes.push_back("00");
        for (uint8_t b : f.bytes) {
            std::snprintf(hex, sizeof hex, "%02X", b);
            bytes.push_back(hex);
        }
    }
    return bytes;
}

std::vector<std::string> decodedBytes(const std::string& annotations)
{
    std::vector<std::string> bytes;
    for (const std::string& line : splitLines(annotations)) {
        auto colon = line.find(": ");
        if (colon != std::string::npos) {
            bytes.push_back(line.substr(colon + 2));
        }
    }
    return bytes;
}

TEST(WireDump, DecodesAsUartToTheLoggedBytes)
{
    if (commandOutput("command -v sigrok-cli").empty()) {
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/setup.sh installs it)";
    }
    TempDir dir;
    ProgramRun run = runProgram({"-s", "-a", "2", "-v", "9"},
                                {{"OBSCURON_CABLE", "sim"},
                                 {"OBSCURON_CLOCK", "virtual"},
                                 {"OBSCURON_LINE_VCD", dir.path() + "/line.vcd"},
                                 {"OBSCURON_LINE_LOG", dir.path() + "/line.log"}});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> logged = loggedBytes(dir.read("line.log"));
    ASSERT_EQ(logged.size(), 3u * 77u);
    std::string decoded = commandOutput("sigrok-cli -I vcd -i '" + dir.path() +
                                        "/line.vcd' -P uart:tx=tx:baudrate=250000 -A uart=tx-data");
    EXPECT_EQ(decodedBytes(decoded), logged);
}

}  // namespace
