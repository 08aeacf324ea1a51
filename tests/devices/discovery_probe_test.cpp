// What the quick discovery learns of the line from the start announcement,
// and how often it has an answer heard again, on the simulated line and the
// virtual clock.
#include "devices/discovery_probe.h"

#include "devices/device_line.h"

namespace {

using device_line::LineTest;

// Adds nothing to LineTest: each test describes its line, then opens the cable itself before
// probing.
class Probe : public LineTest {};

TEST_F(Probe, TheStartTellsAnEchoFromStrayBytes)
{
    const struct {
        const char* sim;
        bool echo;
        bool stray;
    } cases[] = {
        {"", false, false},
        {"echo on\n", true, false},
        {"noise 200\n", false, true},
        {"echo on\nnoise 40\n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sim);
        // Each case's lines come ahead of one shutter, so the start is sent on a line with a
        // device on it; the echo flag and whether the stray rate is above zero are judged from
        // that start alone.
        describe(std::string(c.sim) + "shutter uid=00000101 addr=1\n");
        cable_open();
        ProbeLine line;
        quietly([&] { probe_start(line); });
        EXPECT_EQ(line.echo, c.echo);
        EXPECT_EQ(probe_strayRate(line) > 0, c.stray);
        // The cable is freed at the end of each case, so the next case's cable_open starts on its
        // own description.
        cable_free();
    }
}

TEST_F(Probe, ADeviceAnswersBeyondTheEchoAndNothingIsHeardWithoutOne)
{
    describe("echo on\n");
    device_line::Plan plan;
    plan.uid = 0x500;
    device(plan);  // answers a compare with one byte
    cable_open();
    ProbeLine line;
    quietly([&] { probe_start(line); });
    // With the device at UID 0x500, a plain compare at 0x4FF hears it, and a sure compare at 0x500
    // itself hears nothing.
    EXPECT_TRUE(probe_compare(line, 0x4FF, false));
    EXPECT_FALSE(probe_compare(line, 0x500, true));
    EXPECT_EQ(line.counts.compares, 2);
    // Over the two compares the tries add up to one plus PROBE_SURE_TRIES.
    EXPECT_EQ(line.counts.tries, 1 + PROBE_SURE_TRIES);
}

// Sets a watch of 100 s, so strayBytes = rate × 100 gives that many stray bytes per second; for
// example, 0.5 per second stores 50 bytes.
ProbeLine lineWith(double strayPerSecond, bool strayShown = false)
{
    ProbeLine line;
    line.watchedUs = 100000000;  // 100 s
    line.strayBytes = static_cast<int>(strayPerSecond * 100);
    line.strayShown = strayShown;
    return line;
}

TEST(ProbeConfirmations, AQuietLineTakesEveryAnswerAtOnce)
{
    EXPECT_EQ(probe_confirmations(lineWith(0), false), 1);
    EXPECT_EQ(probe_confirmations(lineWith(0), true), 1);
}

TEST(ProbeConfirmations, MoreStrayBytesAskForMoreHearingsAndSureComparesForMoreStill)
{
    // Both counts start at 1, the value a quiet line gives, so the first rate is already held to
    // it.
    int plainBefore = 1, sureBefore = 1;
    for (double rate : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 40.0}) {
        SCOPED_TRACE(rate);
        const int plain = probe_confirmations(lineWith(rate), false);
        const int sure = probe_confirmations(lineWith(rate), true);
        EXPECT_GE(plain, plainBefore);
        EXPECT_GE(sure, sureBefore);
        EXPECT_GE(sure, plain);
        plainBefore = plain;
        sureBefore = sure;
    }
    // At 40 per second the counts must have risen above 1, and the sure count above the plain one,
    // so a flat result fails.
    EXPECT_GT(plainBefore, 1);
    EXPECT_GT(sureBefore, plainBefore);
}

TEST(ProbeConfirmations, AStrayAnswerShownCountsEvenBeforeAStrayByteWasSeen)
{
    // Only strayShown is set, with a stray rate of zero, and the sure compare still asks for more
    // than one hearing.
    EXPECT_GT(probe_confirmations(lineWith(0, true), true), 1);
}

}  // namespace
