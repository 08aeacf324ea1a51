/*
 * Checks that sim_defaultConfig gives the starting line and that sim_parseConfig turns a line
 * description into a SimConfig. Each test parses a text, under a file name, into a config and an
 * error string, then checks the fields the directives set: cables, echo, noise, unplug, stop, and
 * the shutter and converter lists with their options. The refusal test feeds malformed lines and
 * expects three things: false, an error prefixed with file name and line number, and the config
 * passed in still holding the three default shutters.
 */
#include <gtest/gtest.h>

#include "sim/sim_config.h"

TEST(SimConfig, DefaultLineHasOneCableAndThreeShutters)
{
    // The refusal test below starts from this default and counts its three shutters to show that a
    // failed parse leaves the target as it was.
    const SimConfig c = sim_defaultConfig();
    EXPECT_EQ(c.cables, 1);
    EXPECT_FALSE(c.echo);
    EXPECT_EQ(c.unplugAfter, 0u);
    EXPECT_TRUE(c.stopAfter.empty());
    ASSERT_EQ(c.shutters.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The default shutters run in step, so shutter i has uid 0x101+i and addr i+1: 0x101 at 1,
        // 0x102 at 2, 0x103 at 3.
        EXPECT_EQ(c.shutters[i].uid, 0x101u + i);
        EXPECT_EQ(c.shutters[i].addr, i + 1);
    }
}

TEST(SimConfig, ReadsEveryDirectiveWithCommentsAndBlankLines)
{
    // Several layout rules are in play at once: blank and comment-only lines are skipped, a '#'
    // after a directive ends it, and leading blanks and a CRLF ending are allowed. Shutter options
    // come in any order. Hex UIDs take either case and leading zeros, so '0000ABCD' reads as
    // 0xABCD and 'ffFFfffe' as 0xFFFFFFFE.
    const std::string text =
        "# a test line\n"
        "\n"
        "cables 3   # three cables\n"
        "echo on\n"
        "shutter uid=0000ABCD addr=12 ver=2.7\n"
        "  shutter addr=512 uid=ffFFfffe\r\n"
        "unplug after=40\n"
        "stop after=12\n"
        "stop after=3\n";
    SimConfig c;
    std::string error;
    // The error text is streamed into the failure message, so a refused line shows its reason.
    ASSERT_TRUE(sim_parseConfig(text, "line.sim", c, error)) << error;
    EXPECT_EQ(c.cables, 3);
    EXPECT_TRUE(c.echo);
    EXPECT_EQ(c.unplugAfter, 40u);
    // Each stop directive appends its count instead of replacing the last one, so the two stops
    // read back in file order as 12 then 3.
    EXPECT_EQ(c.stopAfter, (std::vector<unsigned>{12, 3}));
    ASSERT_EQ(c.shutters.size(), 2u);
    EXPECT_EQ(c.shutters[0].uid, 0xABCDu);
    EXPECT_EQ(c.shutters[0].addr, 12);
    // ver=2.7 splits at the dot into verMajor 2 and verMinor 7.
    EXPECT_EQ(c.shutters[0].verMajor, 2);
    EXPECT_EQ(c.shutters[0].verMinor, 7);
    EXPECT_EQ(c.shutters[1].uid, 0xFFFFFFFEu);
    EXPECT_EQ(c.shutters[1].addr, 512);
}

// unplug takes after=N, open=N or both, in either order; the one left out reads back as 0, a value
// the refusal table shows cannot be given, since N starts at 1.
TEST(SimConfig, UnplugAfterWritesOrAtAnOpen)
{
    struct Case {
        const char* text;
        unsigned after;
        unsigned open;
    };
    const Case cases[] = {
        {"unplug after=40\n", 40, 0},
        {"unplug open=2\n", 0, 2},
        {"unplug open=3 after=7\n", 7, 3},
    };
    for (const Case& k : cases) {
        // SCOPED_TRACE tags every failure in this pass with the directive text being parsed.
        SCOPED_TRACE(k.text);
        SimConfig c;
        std::string error;
        ASSERT_TRUE(sim_parseConfig(k.text, "line.sim", c, error)) << error;
        EXPECT_EQ(c.unplugAfter, k.after);
        EXPECT_EQ(c.unplugOpen, k.open);
    }
}

TEST(SimConfig, ShutterSetupBehaviourAndNoise)
{
    const std::string text =
        "noise 250\n"
        "shutter uid=7 addr=3 loss=2 display=4,5 limit=0,255 drop=2 silent\n"
        "shutter nomute uid=8 addr=4\n";
    SimConfig c;
    std::string error;
    ASSERT_TRUE(sim_parseConfig(text, "line.sim", c, error)) << error;
    // noise counts stray bytes a second, allowed 0..10000.
    EXPECT_EQ(c.noise, 250u);
    ASSERT_EQ(c.shutters.size(), 2u);
    // Flag options stand alone without '=' and may come anywhere on the line: the first shutter
    // sets silent after its valued options, the second sets nomute before uid.
    const SimShutterConfig& a = c.shutters[0];
    EXPECT_EQ(a.loss, 2);
    EXPECT_EQ(a.display[0], 4);
    EXPECT_EQ(a.display[1], 5);
    EXPECT_EQ(a.limit[0], 0);
    EXPECT_EQ(a.limit[1], 255);
    EXPECT_TRUE(a.silent);
    EXPECT_FALSE(a.nomute);
    EXPECT_EQ(a.drop, 2u);
    // Options a shutter line leaves out read back as zero or false: drop 0, loss 0, display 0,0,
    // silent off.
    const SimShutterConfig& b = c.shutters[1];
    EXPECT_EQ(b.uid, 8u);
    EXPECT_EQ(b.drop, 0u);
    EXPECT_FALSE(b.silent);
    EXPECT_TRUE(b.nomute);
    EXPECT_EQ(b.loss, 0);
    EXPECT_EQ(b.display[1], 0);
}

TEST(SimConfig, ConvertersTakeTheShutterOptionsAndTheirLamps)
{
    const std::string text =
        "converter uid=0C0A0001 addr=20\n"
        "converter addr=30 uid=C02 dali=253 busy=3600000 stuck=252,0,7 stuckshort=9,3 stuckpatch=63,0 ver=1.4 loss=1"
        " display=2,3 limit=4,5"
        " silent nomute\n"
        "converter uid=C03 addr=40 dali=0 drop=100\n";
    SimConfig c;
    std::string error;
    ASSERT_TRUE(sim_parseConfig(text, "line.sim", c, error)) << error;
    // Converter lines fill converters, not shutters.
    EXPECT_TRUE(c.shutters.empty());
    ASSERT_EQ(c.converters.size(), 3u);
    const SimConverterConfig& a = c.converters[0];
    // The options shared with a shutter sit in device. A converter line without ver reads as
    // version 1.0, and one without dali has 4 lamps, no busy time and no stuck lists.
    EXPECT_EQ(a.device.uid, 0x0C0A0001u);
    EXPECT_EQ(a.device.addr, 20);
    EXPECT_EQ(a.device.verMajor, 1);
    EXPECT_EQ(a.device.verMinor, 0);
    EXPECT_EQ(a.lamps, 4);
    EXPECT_EQ(a.busyMs, 0u);
    EXPECT_TRUE(a.stuck.empty());
    EXPECT_TRUE(a.stuckShort.empty());
    EXPECT_TRUE(a.stuckPatch.empty());
    EXPECT_FALSE(a.device.silent);
    const SimConverterConfig& b = c.converters[1];
    EXPECT_EQ(b.device.uid, 0xC02u);
    EXPECT_EQ(b.lamps, 253);
    EXPECT_EQ(b.busyMs, 3600000u);
    // stuck, stuckshort and stuckpatch read back sorted ascending, whatever order they were
    // written in: 252,0,7 becomes 0,7,252 and 9,3 becomes 3,9.
    EXPECT_EQ(b.stuck, (std::vector<int>{0, 7, 252}));
    EXPECT_EQ(b.stuckShort, (std::vector<int>{3, 9}));
    EXPECT_EQ(b.stuckPatch, (std::vector<int>{0, 63}));
    EXPECT_EQ(b.device.verMinor, 4);
    EXPECT_EQ(b.device.loss, 1);
    EXPECT_EQ(b.device.display[1], 3);
    EXPECT_EQ(b.device.limit[0], 4);
    EXPECT_TRUE(b.device.silent);
    EXPECT_TRUE(b.device.nomute);
    // dali=0 is accepted and gives a converter with no lamps; drop=100 is the top of its 0..100
    // percent range.
    EXPECT_EQ(c.converters[2].lamps, 0);
    EXPECT_EQ(c.converters[2].device.drop, 100u);
}

TEST(SimConfig, ReportListsAndDaliSilence)
{
    const std::string text =
        "shutter uid=1 addr=1 report=160,14\n"
        "shutter uid=2 addr=2\n"
        "converter uid=3 addr=3 report=4,6,2,5,7,13,14,160 dalisilent\n"
        "converter dalisilent uid=4 addr=4\n"
        "converter uid=5 addr=5\n";
    SimConfig c;
    std::string error;
    ASSERT_TRUE(sim_parseConfig(text, "line.sim", c, error)) << error;
    ASSERT_EQ(c.shutters.size(), 2u);
    ASSERT_EQ(c.converters.size(), 3u);
    // Unlike the stuck lists, report keeps its tags in the order given: 160,14 stays 160,14, not
    // sorted.
    EXPECT_EQ(c.shutters[0].report, (std::vector<int>{160, 14}));
    EXPECT_TRUE(c.shutters[1].report.empty());
    // A converter's report also accepts tags 4 and 6, which the refusal table shows a shutter line
    // rejects.
    EXPECT_EQ(c.converters[0].device.report, (std::vector<int>{4, 6, 2, 5, 7, 13, 14, 160}));
    // dalisilent is a bare flag; it may come before uid and is accepted only on converter lines.
    EXPECT_TRUE(c.converters[0].daliSilent);
    EXPECT_TRUE(c.converters[1].daliSilent);
    EXPECT_EQ(c.converters[1].device.uid, 4u);
    EXPECT_FALSE(c.converters[2].daliSilent);
}

TEST(SimConfig, EmptyDescriptionIsOneCableWithoutDevices)
{
    // A successful parse replaces the whole config: starting from the three default shutters, a
    // text with only a comment yields one cable and no shutters.
    SimConfig c = sim_defaultConfig();
    std::string error;
    ASSERT_TRUE(sim_parseConfig("# nothing\n", "x", c, error));
    EXPECT_EQ(c.cables, 1);
    EXPECT_TRUE(c.shutters.empty());
}

TEST(SimConfig, RefusesUnreadableLinesNamingFileAndLine)
{
    // The text holds a NUL and a control byte mid-line; the case string is built with sizeof minus
    // one so the bytes after the NUL are kept, which a C string would cut off.
    static const char withNul[] = "shutter uid=1 addr=1\nbad\0word\x1B x";
    // Each case pairs a text with the exact error it must produce. text is a std::string so that
    // the case with a NUL keeps its full length.
    struct Case {
        std::string text;
        // The expected messages spell each rule. stuck and stuckshort indexes must lie below the
        // lamp count, which is 4 when dali is not given, so stuck=4 fails with 'below dali=4'.
        // Duplicate items and empty items are refused. stuckpatch entries must be below 64.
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
        {"shutter uid=12 addr=1 drop=101", "f.sim:1: drop needs P percent, 0..100, not '101'"},
        {"shutter uid=12 addr=1 drop=2.5", "f.sim:1: drop needs P percent, 0..100, not '2.5'"},
        {"converter uid=12 addr=1 drop=", "f.sim:1: drop needs P percent, 0..100, not ''"},
        {"shutter uid=12 addr=1 drop=1 drop=2", "f.sim:1: option 'drop' given twice"},
        {"shutter uid=12 addr=1 loud", "f.sim:1: unknown option 'loud'"},
        {"converter addr=1", "f.sim:1: converter needs uid=HEX, 1..FFFFFFFE"},
        {"converter uid=FFFFFFFF addr=1", "f.sim:1: converter needs uid=HEX, 1..FFFFFFFE"},
        {"converter uid=12 addr=513", "f.sim:1: converter needs addr=N, 1..512"},
        {"converter uid=12 addr=1 dali=254", "f.sim:1: dali needs K lamps, 0..253, not '254'"},
        {"converter uid=12 addr=1 dali=-1", "f.sim:1: dali needs K lamps, 0..253, not '-1'"},
        {"converter uid=12 addr=1 dali=", "f.sim:1: dali needs K lamps, 0..253, not ''"},
        {"converter uid=12 addr=1 busy=3600001", "f.sim:1: busy needs MS, 0..3600000, not '3600001'"},
        {"converter uid=12 addr=1 busy=1.5", "f.sim:1: busy needs MS, 0..3600000, not '1.5'"},
        {"converter uid=12 addr=1 stuck=4", "f.sim:1: stuck needs lamp indexes I,J,... below dali=4, not '4'"},
        {"converter uid=12 addr=1 dali=0 stuck=0", "f.sim:1: stuck needs lamp indexes I,J,... below dali=0, not '0'"},
        {"converter uid=12 addr=1 stuck=1,1", "f.sim:1: stuck needs lamp indexes I,J,... below dali=4, not '1,1'"},
        {"converter uid=12 addr=1 stuck=1,", "f.sim:1: stuck needs lamp indexes I,J,... below dali=4, not '1,'"},
        {"converter uid=12 addr=1 stuck=,1", "f.sim:1: stuck needs lamp indexes I,J,... below dali=4, not ',1'"},
        {"converter uid=12 addr=1 stuck=", "f.sim:1: stuck needs lamp indexes I,J,... below dali=4, not ''"},
        {"converter uid=12 addr=1 stuckshort=4",
         "f.sim:1: stuckshort needs lamp indexes I,J,... below dali=4, not '4'"},
        {"converter uid=12 addr=1 stuckshort=0,0",
         "f.sim:1: stuckshort needs lamp indexes I,J,... below dali=4, not '0,0'"},
        {"converter uid=12 addr=1 stuckpatch=64",
         "f.sim:1: stuckpatch needs short addresses S,T,... below 64, not '64'"},
        {"converter uid=12 addr=1 dali=0 stuckpatch=63,",
         "f.sim:1: stuckpatch needs short addresses S,T,... below 64, not '63,'"},
        {"shutter uid=12 addr=1 stuckpatch=1", "f.sim:1: unknown option 'stuckpatch=1'"},
        {"converter uid=12 addr=1 dali=4 dali=5", "f.sim:1: option 'dali' given twice"},
        {"converter uid=12 addr=1 lamps=4", "f.sim:1: unknown option 'lamps=4'"},
        {"converter uid=12 addr=1 nomute nomute", "f.sim:1: option 'nomute' given twice"},
        {"converter uid=12 addr=1 limit=1", "f.sim:1: limit needs A,B, each 0..255, not '1'"},
        {"shutter uid=12 addr=1 dali=4", "f.sim:1: unknown option 'dali=4'"},
        {"shutter uid=12 addr=1 report=", "f.sim:1: report needs setup item tags T,U,... each once, of 2,5,7,13,14,160, not ''"},
        {"shutter uid=12 addr=1 report=14,14", "f.sim:1: report needs setup item tags T,U,... each once, of 2,5,7,13,14,160, not '14,14'"},
        {"shutter uid=12 addr=1 report=14,", "f.sim:1: report needs setup item tags T,U,... each once, of 2,5,7,13,14,160, not '14,'"},
        {"shutter uid=12 addr=1 report=3", "f.sim:1: report needs setup item tags T,U,... each once, of 2,5,7,13,14,160, not '3'"},
        {"shutter uid=12 addr=1 report=4", "f.sim:1: report needs setup item tags T,U,... each once, of 2,5,7,13,14,160, not '4'"},
        {"shutter uid=12 addr=1 report=416", "f.sim:1: report needs setup item tags T,U,... each once, of 2,5,7,13,14,160, not '416'"},
        {"converter uid=12 addr=1 report=6,8", "f.sim:1: report needs setup item tags T,U,... each once, of 2,5,7,13,14,160,4,6, not '6,8'"},
        {"converter uid=12 addr=1 dalisilent dalisilent", "f.sim:1: option 'dalisilent' given twice"},
        {"shutter uid=12 addr=1 dalisilent", "f.sim:1: unknown option 'dalisilent'"},
        {"noise", "f.sim:1: noise needs N stray bytes a second, 0..10000"},
        {"noise 10001", "f.sim:1: noise needs N stray bytes a second, 0..10000"},
        {"unplug", "f.sim:1: unplug needs after=N or open=N, N from 1"},
        {"unplug after=0", "f.sim:1: unplug needs after=N or open=N, N from 1"},
        {"unplug open=0", "f.sim:1: unplug needs after=N or open=N, N from 1"},
        {"unplug open=2 after=x", "f.sim:1: unplug needs after=N or open=N, N from 1"},
        {"unplug open=2 open=3", "f.sim:1: unplug needs after=N or open=N, N from 1"},
        {"unplug when=2", "f.sim:1: unplug needs after=N or open=N, N from 1"},
        {"stop", "f.sim:1: stop needs after=N, N from 1"},
        {"stop after=0", "f.sim:1: stop needs after=N, N from 1"},
        {"stop after=4 now", "f.sim:1: stop needs after=N, N from 1"},
        // Two devices with one UID would answer as one and share one firmware file.
        {"shutter uid=101 addr=1\nshutter uid=7 addr=2\nshutter uid=00000101 addr=3",
         "f.sim:3: uid 00000101 is given to another device already"},
        {"converter uid=C01 addr=1\nshutter uid=c01 addr=2", "f.sim:2: uid 00000C01 is given to another device already"},
        {"shutter uid=C01 addr=1\nconverter uid=C01 addr=2", "f.sim:2: uid 00000C01 is given to another device already"},
        // A byte a terminal would not show must not cut the message short.
        {std::string(withNul, sizeof withNul - 1), "f.sim:2: unknown directive 'bad\\x00word\\x1B'"},
    };
    // Duplicate UIDs are caught across shutters and converters alike and compared by value:
    // uid=101 and uid=00000101 clash, and the message prints the UID as eight upper-case hex
    // digits. Bytes that would not print appear as \xNN escapes.
    for (const Case& c : cases) {
        SimConfig config = sim_defaultConfig();
        std::string error;
        EXPECT_FALSE(sim_parseConfig(c.text, "f.sim", config, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // Every case starts from the default config. Finding its three shutters still there shows
        // a refused text changes nothing, even when earlier lines were valid, as in the NUL case
        // whose first line is a good shutter.
        EXPECT_EQ(config.shutters.size(), 3u) << "a refused description leaves the old one: " << c.text;
    }
}
