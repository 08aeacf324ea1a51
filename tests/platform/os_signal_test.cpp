// What the stop signals do to the stop request, with and without a job that
// holds Ctrl-C, and that SIGPIPE leaves the process alive.
#include "platform/os_signal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace {

// Each held case expects this exact text on standard error, once per warning it counts.
const char* const heldWarning = "the job goes on; Ctrl-C again stops it\n";

// Every test starts with the handlers installed and ends with os_signalReset, so no handler or
// stop request carries over to later tests.
class StopSignals : public testing::Test {
protected:
    void SetUp() override { os_signalInstall(); }
    void TearDown() override { os_signalReset(); }
};

TEST_F(StopSignals, RequestWarningAndNameFollowTheSignalsAndTheHold)
{
    enum Hold { NONE, HELD, RELEASED };
    const struct {
        const char* what;
        Hold hold;
        std::vector<int> signals;
        int stopSignal;  // 0: no stop asked for
        // How many copies of heldWarning the case expects on standard error.
        int warnings;
    } cases[] = {
        {"SIGTERM stops", NONE, {SIGTERM}, SIGTERM, 0},
        {"SIGHUP stops", NONE, {SIGHUP}, SIGHUP, 0},
        {"Ctrl-C stops", NONE, {SIGINT}, SIGINT, 0},
        {"the first signal names the stop", NONE, {SIGHUP, SIGINT, SIGTERM}, SIGHUP, 0},
        {"a held Ctrl-C only warns", HELD, {SIGINT}, 0, 1},
        {"a second held Ctrl-C stops", HELD, {SIGINT, SIGINT}, SIGINT, 1},
        {"a third is not warned of again", HELD, {SIGINT, SIGINT, SIGINT}, SIGINT, 1},
        {"SIGTERM does not wait for a second", HELD, {SIGTERM}, SIGTERM, 0},
        {"SIGHUP after the warning stops", HELD, {SIGINT, SIGHUP}, SIGHUP, 1},
        {"a released hold warns no more", RELEASED, {SIGINT}, SIGINT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting and installing again clears the stop request and signal count left by the case
        // before.
        os_signalReset();
        os_signalInstall();
        if (c.hold != NONE) {
            os_signalHoldInterrupt(heldWarning);
        }
        // A hold released with nullptr must act like no hold at all.
        if (c.hold == RELEASED) {
            os_signalHoldInterrupt(nullptr);
        }
        testing::internal::CaptureStderr();
        for (int sig : c.signals) {
            // raise returns only after the handler has run, so standard error can be read right
            // after.
            raise(sig);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(os_stopSignal(), c.stopSignal);
        EXPECT_EQ(os_stopRequested(), c.stopSignal != 0);
        // Every raised signal counts, including one that only warned and any after the stop.
        EXPECT_EQ(os_signalsTaken(), static_cast<int>(c.signals.size()));
        std::string warnings;
        for (int i = 0; i < c.warnings; ++i) {
            warnings += heldWarning;
        }
        EXPECT_EQ(err, warnings);
    }
}

TEST_F(StopSignals, ANewHoldWarnsAgain)
{
    os_signalHoldInterrupt(heldWarning);
    testing::internal::CaptureStderr();
    raise(SIGINT);
    // Releasing and holding again starts a new hold, so the second Ctrl-C only warns instead of
    // stopping.
    os_signalHoldInterrupt(nullptr);
    os_signalHoldInterrupt(heldWarning);
    raise(SIGINT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(heldWarning) + heldWarning);
    EXPECT_FALSE(os_stopRequested());
}

TEST_F(StopSignals, ARequestWithoutASignalNamesNone)
{
    // The request carries no signal, so the stop is named by 0.
    os_stopRequest();
    EXPECT_TRUE(os_stopRequested());
    EXPECT_EQ(os_stopSignal(), 0);
}

// A closed pipe makes the write fail instead of ending the process.
TEST_F(StopSignals, AClosedPipeFailsTheWrite)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end closed, the write can only fail with EPIPE if SIGPIPE does not end the
    // process.
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
    // SIGPIPE does not count as a stop.
    EXPECT_FALSE(os_stopRequested());
}

}  // namespace
