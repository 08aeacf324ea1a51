// Jobs of both programs on a real cable (the USB backend over the recording
// stand-in for libftdi), stopped by a signal or by a cable that fails: the
// cable is closed through its normal path, which gives the chip its latency
// timer back and binds the kernel's serial driver to it again, and is not
// opened again afterwards. Each run is a process of its own (the handlers,
// the exit status and the service program's standard output are the
// process's).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "main_entry.h"
#include "platform/ft_backend.h"
#include "platform/ft_usb_fake.h"
#include "platform/os_time.h"
#include "service/service_entry.h"
#include "support/run_program.h"

namespace {

struct CableRun {
    const char* name;
    bool service;
    std::vector<std::string> args;  // "IMAGE" stands for a firmware image
    int atWrite;                    // the signal comes right after this write...
    int signal;                     // ...or, with 0, every write from then on fails
    int status;
    const char* lastErr;            // the last line of standard error
};

void PrintTo(const CableRun& c, std::ostream* os)
{
    *os << c.name;
}

// The folder of the run: made by the test, found again through the
// environment by the process that runs the program.
const char* const runDirVariable = "OBSCURON_CABLE_TEST_RUN_DIR";

// In the process of its own: the program on one fake cable; its output and
// the fake's records go to files in dir.
[[noreturn]] void runOnFakeCable(const CableRun& c, const std::string& dir)
{
    os_clockUseVirtual(false);  // a real cable keeps real time
    static FakeFtdi* fake = new FakeFtdi;  // the records are read at the end
    FakeChip chip;
    chip.address = 5;
    chip.serial = "FT0001";
    fake->chips.push_back(chip);
    ft_selectBackend("usb");
    if (c.signal != 0) {
        fake->afterWrite = [&c](int n) {
            if (n == c.atWrite) {
                kill(getpid(), c.signal);
            }
        };
    } else {
        fake->fail("write", -1, "LIBUSB_ERROR_NO_DEVICE", c.atWrite);
    }
    std::vector<std::string> words{c.service ? "obscuron-service" : "obscuron"};
    for (const std::string& a : c.args) {
        words.push_back(a == "IMAGE" ? dir + "/new.fw" : a);
    }
    runEntryAndExit(dir, c.service ? service_main : obscuron_main, words, [&dir] {
        std::ofstream records(dir + "/records.txt");
        for (const std::string& call : fake->calls) {
            records << call << "\n";
        }
    });
}

class StoppedOnACableThreads : public testing::TestWithParam<CableRun> {};

TEST_P(StoppedOnACableThreads, ClosesItThroughItsNormalPath)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CableRun& c = GetParam();
    DeathRunDir run(runDirVariable);
    if (run.made()) {
        std::ofstream(run.path() + "/new.fw") << std::string(20 * 64, '\x11');
    }
    EXPECT_EXIT(runOnFakeCable(c, run.path()), testing::ExitedWithCode(c.status), "");
    ASSERT_TRUE(run.made());
    const std::vector<std::string> err = splitLines(run.read("err.txt"));
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), c.lastErr);
    // From the write the signal or the failure came with on.
    const std::vector<std::string> records = splitLines(run.read("records.txt"));
    size_t at = records.size();
    for (size_t i = 0, writes = 0; i < records.size() && at == records.size(); ++i) {
        writes += records[i].rfind("write ", 0) == 0 ? 1 : 0;
        at = writes == static_cast<size_t>(c.atWrite) ? i : at;
    }
    ASSERT_LT(at, records.size()) << "no write " << c.atWrite;
    const std::vector<std::string> after(records.begin() + static_cast<long>(at) + 1, records.end());
    const std::vector<std::string> close = {"latency 16", "close reattach", "free"};
    EXPECT_NE(std::search(after.begin(), after.end(), close.begin(), close.end()), after.end())
        << "the cable is given back: " << testing::PrintToString(after);
    EXPECT_EQ(std::count(after.begin(), after.end(), "close reattach"), 1);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& r) { return r.rfind("open", 0) == 0; }),
              0)
        << "opened again: " << testing::PrintToString(after);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, StoppedOnACableThreads,
    testing::Values(
        CableRun{"DmxSigint", false, {"-s", "-v", "7", "-x"}, 4, SIGINT, 130,
                 "Interrupted by SIGINT: DMX output stopped after 2 of 50000 frames."},
        CableRun{"LevelSigterm", false, {"-s", "-v", "7"}, 2, SIGTERM, 143,
                 "Interrupted by SIGTERM: the level frame went out 1 of 3 times."},
        CableRun{"FirmwareSighup", false, {"-s", "-f", "IMAGE"}, 6, SIGHUP, 129,
                 "Interrupted by SIGHUP: the firmware transfer stopped after 0 of 20 blocks."},
        CableRun{"DiscoverySigint", true, {"discover"}, 12, SIGINT, 130,
                 "obscuron-service: interrupted by SIGINT: the command discover did not run to its end"},
        CableRun{"DaliListSigterm", true, {"dali", "0C0A0001", "list"}, 3, SIGTERM, 143,
                 "obscuron-service: interrupted by SIGTERM: the command dali list did not run to its end"},
        // The service program's cable watch ends the command on a cable that
        // fails, through the same path.
        CableRun{"DaliListOnAPulledCable", true, {"dali", "0C0A0001", "list"}, 3, 0, 2,
                 "obscuron-service: the cable failed during the command; is it still plugged in?"}),
    [](const testing::TestParamInfo<CableRun>& info) { return std::string(info.param.name); });

}  // namespace
