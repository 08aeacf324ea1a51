/*
 * Writes UART characters to a value-change dump through SimVcd and reads the dump back. One test
 * checks the header and each edge of a single character, one decodes a whole frame sent after a
 * break, and one checks that a path that cannot be written is refused.
 */
#include <gtest/gtest.h>

#include "sim/sim_vcd.h"
#include "sim_vcd_reader.h"
#include "support/run_program.h"

TEST(SimVcd, HeaderAndTheEdgesOfOneCharacter)
{
    TempDir dir;
    SimVcd vcd;
    ASSERT_TRUE(vcd.open(dir.path() + "/line.vcd"));
    vcd.byte(100000, 250000, 0x0E);  // start 100 us; bits 0 1 1 1 0 0 0 0, stops
    vcd.close(0);
    const std::string text = dir.read("line.vcd");
    EXPECT_NE(text.find("$timescale 1 us $end"), std::string::npos);
    EXPECT_NE(text.find("$var wire 1 ! tx $end"), std::string::npos);
    // At 250000 baud a bit lasts 4 us, so the 11-bit character starting at 100 us ends at 144.
    // Times given to byte are in nanoseconds; the dump's times are in microseconds.
    const std::vector<std::pair<int64_t, int>> expected = {
        {0, 1},      // idle
        {100, 0},    // start bit and bit 0
        {108, 1},    // bits 1..3
        {120, 0},    // bits 4..7
        {136, 1},    // stop bits
    };
    EXPECT_EQ(simVcdChanges(text), expected);
    EXPECT_EQ(text.substr(text.size() - 5), "#144\n") << "the dump runs to the end of the last stop bit";
}

TEST(SimVcd, DecodesAsAUartAt250000BaudBehindABreak)
{
    TempDir dir;
    SimVcd vcd;
    ASSERT_TRUE(vcd.open(dir.path() + "/line.vcd"));
    vcd.byte(0, 15625, 0x00);  // the break, 0..704 us
    const std::vector<uint8_t> frame = {0x91, 0x5E, 0x3C, 0x03, 0xFF, 0x00, 0x55, 0xAA, 0x80, 0x01};
    int64_t t = 11000000;
    for (uint8_t b : frame) {
        vcd.byte(t, 250000, b);
        // 44000 ns is one 11-bit character at 4 us a bit, so the bytes follow each other with no
        // gap.
        t += 44000;
    }
    vcd.close(t + 1000000);
    EXPECT_EQ(simVcdDecode(simVcdChanges(dir.read("line.vcd")), 4), frame);
}

TEST(SimVcd, AFileThatCannotBeWrittenIsRefused)
{
    SimVcd vcd;
    EXPECT_FALSE(vcd.open("/nonexistent-directory/line.vcd"));
    vcd.byte(0, 250000, 0x00);  // and nothing happens
}
