#include <gtest/gtest.h>

#include "sim/sim_log.h"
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
    EXPECT_EQ(sim_formatTx(frame), "0.011020 TX break=576 mab=10444 n=3 91 5E 0A");

    SimTxGroup other;
    other.start = 2000000000LL + 1000;
    other.baud = 15625;
    other.bytes = {0xFF};
    EXPECT_EQ(sim_formatTx(other), "2.000001 TX baud=15625 n=1 FF");

    EXPECT_EQ(sim_formatRx(0xAB, 130000000, {0x91, 0x00}), "0.130000 RX from=000000AB n=2 91 00");
    EXPECT_EQ(sim_formatNoise(2500000, 0x0C), "0.002500 RX from=noise n=1 0C");
}

TEST(SimLog, AppendsAndFlushesEachLine)
{
    TempDir dir;
    const std::string path = dir.write("line.log", "earlier\n");
    SimLineLog log;
    ASSERT_TRUE(log.open(path));
    log.add("one");
    EXPECT_EQ(dir.read("line.log"), "earlier\none\n") << "on disk before the log is closed";
    log.add("two");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[1], "two");
}

TEST(SimLog, KeepsOnlyTheLatestLinesInMemory)
{
    SimLineLog log;
    for (size_t i = 0; i < SIM_LOG_KEPT + 5; ++i) {
        log.add(std::to_string(i));
    }
    ASSERT_EQ(log.lines().size(), SIM_LOG_KEPT);
    EXPECT_EQ(log.lines().front(), "5");
}
