/*
 * Feeds frames straight into a SimShutter and checks its counters, its state line and the firmware
 * image that saveFiles writes. Each case builds a fresh shutter with shutterAt and passes frames
 * through hear, which uses a throwaway SimLine, so answers are never looked at. The cases cover
 * level frames, plain DMX frames and the firmware loader's reboot and block frames. Damaged frames
 * are made by flipping a CRC bit or dropping the last byte.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/sim_shutter.h"
#include "sim_test_frames.h"
#include "support/run_program.h"

namespace {

// The uid is fixed, so the saved image is always named C0FFEE01.fw.
SimShutter shutterAt(int addr)
{
    SimShutterConfig c;
    c.uid = 0xC0FFEE01;
    c.addr = addr;
    return SimShutter(c);
}

// The frame arrives whole at 250000 baud. The line is discarded, so anything the shutter answers
// is lost.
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
    // Byte 75 is the high byte of the CRC in the 76-byte level and firmware frames.
    f[75] ^= 0x01;
    return f;
}

std::vector<uint8_t> cutShort(std::vector<uint8_t> f)
{
    // Dropping the last byte leaves 75 bytes, one short of a full frame.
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
    // The levels 10, 20 (to all shutters) and 0 are accepted, making levels 3. The bad frame with
    // 30 adds 1 to bad and leaves the level unchanged.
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
    SimShutterConfig c;
    c.uid = 0xC0FFEE01;
    c.addr = 12;
    c.verMajor = 2;
    c.verMinor = 14;
    c.loss = 3;
    c.display[0] = 1;
    c.display[1] = 200;
    c.limit[0] = 5;
    c.limit[1] = 6;
    SimShutter s(c);
    // The version prints as major.minor, so 2 and 14 give 2.14. An unset level, dmx or fw prints
    // "-".
    EXPECT_EQ(s.stateLine(), "uid=C0FFEE01 kind=shutter addr=12 level=- dmx=- levels=0 bad=0"
                             " loss=3 display=1,200 limit=5,6 ver=2.14 identify=0 fw=-");
    // With address 12, value 99 in the twelfth channel becomes dmx=99.
    std::vector<uint8_t> channels(12, 0);
    channels[11] = 99;
    hear(s, simDmxFrame(channels));
    hear(s, simLevelFrame(12, 5));
    hear(s, withBadCrc(simLevelFrame(12, 5)));
    // A reboot to all shutters starts the loader, which shows as fw=0.
    hear(s, simFirmwareFrame(0xFF, 0xFFFF, 0));
    EXPECT_EQ(s.stateLine(), "uid=C0FFEE01 kind=shutter addr=12 level=5 dmx=99 levels=1 bad=1"
                             " loss=3 display=1,200 limit=5,6 ver=2.14 identify=0 fw=0");
    c.report = {160, 14};
    // Behaviour words are written at the end of the line exactly as the description gave them.
    c.behaviour = {"report=160,14"};  // as the description gave it
    EXPECT_EQ(SimShutter(c).stateLine(), "uid=C0FFEE01 kind=shutter addr=12 level=- dmx=- levels=0 bad=0"
                                         " loss=3 display=1,200 limit=5,6 ver=2.14 identify=0 fw=- report=160,14");
}

std::vector<uint8_t> block(uint8_t first)
{
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(first + i);
    }
    return data;
}

TEST(SimShutterLoader, ValidRebootToItsAddressOrAllStartsTheLoader)
{
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
        int fw;
    } cases[] = {
        {"own address", simFirmwareFrame(0xFF, 7, 0), 0},
        {"all", simFirmwareFrame(0xFF, 0xFFFF, 0), 0},
        {"another address", simFirmwareFrame(0xFF, 8, 0), -1},
        {"address 7 in the high byte", simFirmwareFrame(0xFF, 0x0700, 0), -1},
        {"wrong CRC", withBadCrc(simFirmwareFrame(0xFF, 7, 0)), -1},
        {"cut short", cutShort(simFirmwareFrame(0xFF, 7, 0)), -1},
        {"a block, not a reboot", simFirmwareFrame(0xFE, 0xFFFF, 0, block(1)), -1},
    };
    for (const auto& c : cases) {
        SimShutter s = shutterAt(7);
        hear(s, c.frame);
        EXPECT_EQ(s.state().fw, c.fw) << c.what;
        EXPECT_EQ(s.state().level, -1) << c.what;
    }
}

// What the shutter writes beside state.txt.
std::string savedImage(const SimShutter& s)
{
    // Each call saves into a fresh temporary folder and reads the image back.
    TempDir dir;
    EXPECT_TRUE(s.saveFiles(dir.path()));
    return dir.read("C0FFEE01.fw");
}

TEST(SimShutterLoader, KeepsEachValidBlockOnceInSequenceOrder)
{
    SimShutter s = shutterAt(7);
    hear(s, simFirmwareFrame(0xFE, 0xFFFF, 0, block(0x50)));  // before the reboot: not kept
    hear(s, simFirmwareFrame(0xFF, 0xFFFF, 0));
    hear(s, simFirmwareFrame(0xFF, 0xFFFF, 0));  // the reboot comes five times
    // Each block arrives five times but is kept only once. The image lists block 0 before block 1,
    // although block 1 arrived first.
    for (int copy = 0; copy < 5; ++copy) {
        hear(s, simFirmwareFrame(0xFE, 0xFFFF, 1, block(0x40)));
        hear(s, simFirmwareFrame(0xFE, 0xFFFF, 0, block(0x00)));
    }
    // The bad-CRC block and the block to address 8 are dropped, leaving fw at 2.
    hear(s, withBadCrc(simFirmwareFrame(0xFE, 0xFFFF, 2, block(0x80))));
    hear(s, simFirmwareFrame(0xFE, 8, 3, block(0xC0)));  // to another address
    EXPECT_EQ(s.state().fw, 2);
    std::vector<uint8_t> expected = block(0x00);
    const std::vector<uint8_t> second = block(0x40);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(savedImage(s), std::string(expected.begin(), expected.end()));

    hear(s, simFirmwareFrame(0xFF, 7, 0));
    EXPECT_EQ(s.state().fw, 0) << "a new reboot starts afresh";
    EXPECT_EQ(savedImage(s), "");
}

TEST(SimShutterLoader, NoFileOutsideTheLoader)
{
    SimShutter s = shutterAt(7);
    TempDir dir;
    EXPECT_TRUE(s.saveFiles(dir.path()));
    // No image is written before any reboot, one is written once the loader has started, and
    // saving into a folder that does not exist returns false.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/C0FFEE01.fw"));
    hear(s, simFirmwareFrame(0xFF, 7, 0));
    EXPECT_TRUE(s.saveFiles(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/C0FFEE01.fw"));
    EXPECT_FALSE(s.saveFiles(dir.path() + "/missing")) << "a directory that is not there";
}

}  // namespace
