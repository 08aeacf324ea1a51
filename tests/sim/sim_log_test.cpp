/*
 * Checks the line log's text formats, the log file it appends to, and the state and firmware file
 * writers, including how write failures are reported. Failures come from writing to /dev/full,
 * either directly or through a symlink. TempDir supplies scratch files that the tests read back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "sim/sim_log.h"
#include "sim/sim_state.h"
#include "support/run_program.h"

TEST(SimLog, FormatsOfFramesGroupsAndAnswers)
{
    SimTxGroup frame;
    frame.frame = true;
    frame.start = 11020000;
    frame.baud = 250000;
    frame.breakNs = 576000;
    frame.mabNs = 10444000;
    frame.bytes = {0x91, 0x5e, 0x0a};
    // Times print as seconds with six decimals, so 11020000 ns is 0.011020; break and mab are
    // whole microseconds, and bytes are upper-case hex.
    EXPECT_EQ(sim_formatTx(frame), "0.011020 TX break=576 mab=10444 n=3 91 5E 0A");

    SimTxGroup other;
    other.start = 2000000000LL + 1000;
    other.baud = 15625;
    other.bytes = {0xFF};
    // 2000001000 ns prints as 2.000001; a group that is no frame shows its baud in place of break
    // and mab.
    EXPECT_EQ(sim_formatTx(other), "2.000001 TX baud=15625 n=1 FF");

    // The sender's UID prints as eight hex digits; stray noise shows the word noise in its place.
    EXPECT_EQ(sim_formatRx(0xAB, 130000000, {0x91, 0x00}), "0.130000 RX from=000000AB n=2 91 00");
    EXPECT_EQ(sim_formatNoise(2500000, 0x0C), "0.002500 RX from=noise n=1 0C");
}

TEST(SimLog, AppendsAndFlushesEachLine)
{
    TempDir dir;
    const std::string path = dir.write("line.log", "earlier\n");
    SimLineLog log;
    // open appends to what the file already holds rather than replacing it.
    ASSERT_TRUE(log.open(path));
    log.add("one");
    EXPECT_EQ(dir.read("line.log"), "earlier\none\n") << "on disk before the log is closed";
    log.add("two");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1], "two");
}

// A full disk: the first line that does not reach the file is reported once,
// with the file and the line it would have been.
TEST(SimLog, WriteErrorIsReportedOnceWithItsLine)
{
    SimLineLog log;
    ASSERT_TRUE(log.open("/dev/full"));
    testing::internal::CaptureStderr();
    log.add("one");
    log.add("two");
    // Only the first failing line is reported, numbered 1 in the file; the second add stays
    // silent.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "/dev/full:1: cannot be written (No space left on device)\n");
    EXPECT_EQ(log.lines().size(), 2u) << "the lines are still kept in memory";

    TempDir dir;
    const std::string path = dir.write("line.log", "earlier\nlines\n");
    // Opening another file starts the failure report afresh.
    ASSERT_TRUE(log.open(path));
    testing::internal::CaptureStderr();
    log.add("three");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a new file, a clean start";
    EXPECT_EQ(dir.read("line.log"), "earlier\nlines\nthree\n");
}

// The state file and a device's firmware file on a full disk.
TEST(SimState, WriteErrorNamesTheFileAndLine)
{
    TempDir dir;
    const std::string path = dir.path() + "/state.txt";
    // The temporary state.txt.new points at /dev/full, so the write fails before anything replaces
    // state.txt, and the error names state.txt rather than the temporary file.
    ASSERT_EQ(symlink("/dev/full", (path + ".new").c_str()), 0);
    std::string error;
    EXPECT_FALSE(sim_writeStateFile(dir.path(), {"uid=00000101 kind=shutter"}, error));
    EXPECT_EQ(error, path + ":1: cannot be written (No space left on device)");
    EXPECT_EQ(dir.read("state.txt"), "") << "nothing half-written takes its place";

    EXPECT_FALSE(sim_writeFile(dir.path() + "/no-such-folder/00000101.fw", "image", error));
    EXPECT_EQ(error, dir.path() + "/no-such-folder/00000101.fw:1: cannot be written (No such file or directory)");
}

TEST(SimLog, KeepsOnlyTheLatestLinesInMemory)
{
    SimLineLog log;
    // Five more lines than SIM_LOG_KEPT are added, so the oldest five, 0 to 4, are dropped.
    for (size_t i = 0; i < SIM_LOG_KEPT + 5; ++i) {
        log.add(std::to_string(i));
    }
    ASSERT_EQ(log.lines().size(), SIM_LOG_KEPT);
    EXPECT_EQ(log.lines().front(), "5");
}
