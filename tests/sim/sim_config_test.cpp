#include <gtest/gtest.h>

#include "sim/sim_config.h"

TEST(SimConfig, DefaultLineHasOneCableAndThreeShutters)
{
    const SimConfig c = sim_defaultConfig();
    EXPECT_EQ(c.cables, 1);
    EXPECT_FALSE(c.echo);
    EXPECT_EQ(c.unplugAfter, 0u);
    ASSERT_EQ(c.shutters.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.shutters[i].uid, 0x101u + i);
        EXPECT_EQ(c.shutters[i].addr, i + 1);
    }
}

TEST(SimConfig, ReadsEveryDirectiveWithCommentsAndBlankLines)
{
    const std::string text =
        "# a test line\n"
        "\n"
        "cables 3   # three cables\n"
        "echo on\n"
        "shutter uid=0000ABCD addr=12 ver=2.7\n"
        "  shutter addr=512 uid=ffFFfffe\r\n"
        "unplug after=40\n";
    SimConfig c;
    std::string error;
    ASSERT_TRUE(sim_parseConfig(text, "line.sim", c, error)) << error;
    EXPECT_EQ(c.cables, 3);
    EXPECT_TRUE(c.echo);
    EXPECT_EQ(c.unplugAfter, 40u);
    ASSERT_EQ(c.shutters.size(), 2u);
    EXPECT_EQ(c.shutters[0].uid, 0xABCDu);
    EXPECT_EQ(c.shutters[0].addr, 12);
    EXPECT_EQ(c.shutters[0].verMajor, 2);
    EXPECT_EQ(c.shutters[0].verMinor, 7);
    EXPECT_EQ(c.shutters[1].uid, 0xFFFFFFFEu);
    EXPECT_EQ(c.shutters[1].addr, 512);
}

TEST(SimConfig, ShutterSetupBehaviourAndNoise)
{
    const std::string text =
        "noise 250\n"
        "shutter uid=7 addr=3 loss=2 display=4,5 limit=0,255 silent\n"
        "shutter nomute uid=8 addr=4\n";
    SimConfig c;
    std::string error;
    ASSERT_TRUE(sim_parseConfig(text, "line.sim", c, error)) << error;
    EXPECT_EQ(c.noise, 250u);
    ASSERT_EQ(c.shutters.size(), 2u);
    const SimShutterConfig& a = c.shutters[0];
    EXPECT_EQ(a.loss, 2);
    EXPECT_EQ(a.display[0], 4);
    EXPECT_EQ(a.display[1], 5);
    EXPECT_EQ(a.limit[0], 0);
    EXPECT_EQ(a.limit[1], 255);
    EXPECT_TRUE(a.silent);
    EXPECT_FALSE(a.nomute);
    const SimShutterConfig& b = c.shutters[1];
    EXPECT_EQ(b.uid, 8u);
    EXPECT_FALSE(b.silent);
    EXPECT_TRUE(b.nomute);
    EXPECT_EQ(b.loss, 0);
    EXPECT_EQ(b.display[1], 0);
}

TEST(SimConfig, EmptyDescriptionIsOneCableWithoutDevices)
{
    SimConfig c = sim_defaultConfig();
    std::string error;
    ASSERT_TRUE(sim_parseConfig("# nothing\n", "x", c, error));
    EXPECT_EQ(c.cables, 1);
    EXPECT_TRUE(c.shutters.empty());
}

TEST(SimConfig, RefusesUnreadableLinesNamingFileAndLine)
{
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"blink on", "f.sim:1: unknown directive 'blink'"},
        {"\n\ncables", "f.sim:3: cables needs one count 0..50"},
        {"cables 51", "f.sim:1: cables needs one count 0..50"},
        {"cables -1", "f.sim:1: cables needs one count 0..50"},
        {"cables 2 3", "f.sim:1: cables needs one count 0..50"},
        {"echo yes", "f.sim:1: echo needs on or off"},
        {"shutter addr=1", "f.sim:1: shutter needs uid=HEX, 1..FFFFFFFE"},
        {"shutter uid=0 addr=1", "f.sim:1: shutter needs uid=HEX, 1..FFFFFFFE"},
        {"shutter uid=FFFFFFFF addr=1", "f.sim:1: shutter needs uid=HEX, 1..FFFFFFFE"},
        {"shutter uid=000000001 addr=1", "f.sim:1: shutter needs uid=HEX, 1..FFFFFFFE"},
        {"shutter uid=12G addr=1", "f.sim:1: shutter needs uid=HEX, 1..FFFFFFFE"},
        {"shutter uid=12", "f.sim:1: shutter needs addr=N, 1..512"},
        {"shutter uid=12 addr=0", "f.sim:1: shutter needs addr=N, 1..512"},
        {"shutter uid=12 addr=513", "f.sim:1: shutter needs addr=N, 1..512"},
        {"shutter uid=12 addr=1 ver=3", "f.sim:1: ver needs MAJOR.MINOR, each 0..255, not '3'"},
        {"shutter uid=12 addr=1 color=red", "f.sim:1: unknown option 'color=red'"},
        {"shutter uid=12 addr=1 addr=2", "f.sim:1: option 'addr' given twice"},
        {"shutter uid=12 addr=1 loss=256", "f.sim:1: loss needs N, 0..255, not '256'"},
        {"shutter uid=12 addr=1 display=1", "f.sim:1: display needs A,B, each 0..255, not '1'"},
        {"shutter uid=12 addr=1 limit=1,300", "f.sim:1: limit needs A,B, each 0..255, not '1,300'"},
        {"shutter uid=12 addr=1 silent silent", "f.sim:1: option 'silent' given twice"},
        {"shutter uid=12 addr=1 loud", "f.sim:1: unknown option 'loud'"},
        {"noise", "f.sim:1: noise needs N stray bytes a second, 0..10000"},
        {"noise 10001", "f.sim:1: noise needs N stray bytes a second, 0..10000"},
        {"unplug", "f.sim:1: unplug needs after=N, N from 1"},
        {"unplug after=0", "f.sim:1: unplug needs after=N, N from 1"},
    };
    for (const Case& c : cases) {
        SimConfig config = sim_defaultConfig();
        std::string error;
        EXPECT_FALSE(sim_parseConfig(c.text, "f.sim", config, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(config.shutters.size(), 3u) << "a refused description leaves the old one: " << c.text;
    }
}
