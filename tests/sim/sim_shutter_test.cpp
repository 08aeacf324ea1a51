#include <gtest/gtest.h>

#include "sim/sim_shutter.h"
#include "sim_test_frames.h"

namespace {

SimShutter shutterAt(int addr)
{
    SimShutterConfig c;
    c.uid = 0xC0FFEE01;
    c.addr = addr;
    return SimShutter(c);
}

void hear(SimShutter& s, const std::vector<uint8_t>& bytes)
{
    SimLine line;
    SimTxGroup frame;
    frame.frame = true;
    frame.baud = 250000;
    frame.bytes = bytes;
    s.onFrame(frame, line);
}

std::vector<uint8_t> withBadCrc(std::vector<uint8_t> f)
{
    f[75] ^= 0x01;
    return f;
}

std::vector<uint8_t> cutShort(std::vector<uint8_t> f)
{
    f.pop_back();
    return f;
}

TEST(SimShutter, LevelFramesSetTheLevelOfTheShuttersTheyAddress)
{
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
        int level;
        unsigned levels;
        unsigned bad;
    } cases[] = {
        {"own address", simLevelFrame(7, 0x80), 0x80, 1, 0},
        {"all shutters", simLevelFrame(0xFFFF, 255), 255, 1, 0},
        {"another address", simLevelFrame(8, 0x80), -1, 0, 0},
        {"address 7 in the high byte", simLevelFrame(0x0700, 0x80), -1, 0, 0},
        {"wrong CRC", withBadCrc(simLevelFrame(7, 0x80)), -1, 0, 1},
        {"wrong CRC to another address", withBadCrc(simLevelFrame(9, 1)), -1, 0, 1},
        {"cut short", cutShort(simLevelFrame(7, 0x80)), -1, 0, 0},
    };
    for (const auto& c : cases) {
        SimShutter s = shutterAt(7);
        hear(s, c.frame);
        EXPECT_EQ(s.state().level, c.level) << c.what;
        EXPECT_EQ(s.state().levels, c.levels) << c.what;
        EXPECT_EQ(s.state().bad, c.bad) << c.what;
    }
}

TEST(SimShutter, KeepsTheLastLevelAndCountsEveryAcceptedFrame)
{
    SimShutter s = shutterAt(3);
    hear(s, simLevelFrame(3, 10));
    hear(s, simLevelFrame(0xFFFF, 20));
    hear(s, withBadCrc(simLevelFrame(3, 30)));
    hear(s, simLevelFrame(3, 0));
    EXPECT_EQ(s.state().level, 0);
    EXPECT_EQ(s.state().levels, 3u);
    EXPECT_EQ(s.state().bad, 1u);
}

TEST(SimShutter, PlainDmxFrameSetsTheValueInItsSlotWhenLongEnough)
{
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
        int dmx;
    } cases[] = {
        {"reaches slot 3", simDmxFrame({1, 2, 33}), 33},
        {"longer", simDmxFrame({1, 2, 33, 4, 5}), 33},
        {"one short", simDmxFrame({1, 2}), -1},
        {"other start code", std::vector<uint8_t>{0xCC, 1, 2, 33}, -1},
    };
    for (const auto& c : cases) {
        SimShutter s = shutterAt(3);
        hear(s, c.frame);
        EXPECT_EQ(s.state().dmx, c.dmx) << c.what;
        EXPECT_EQ(s.state().level, -1) << c.what;
    }
}

TEST(SimShutter, StateLine)
{
    SimShutter s = shutterAt(12);
    EXPECT_EQ(s.stateLine(), "uid=C0FFEE01 kind=shutter addr=12 level=- dmx=- levels=0 bad=0");
    std::vector<uint8_t> channels(12, 0);
    channels[11] = 99;
    hear(s, simDmxFrame(channels));
    hear(s, simLevelFrame(12, 5));
    hear(s, withBadCrc(simLevelFrame(12, 5)));
    EXPECT_EQ(s.stateLine(), "uid=C0FFEE01 kind=shutter addr=12 level=5 dmx=99 levels=1 bad=1");
}

}  // namespace
