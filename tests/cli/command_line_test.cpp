// The program as a technician runs it: options, checks, messages, exit status
// and what reaches the simulated line.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/line_run.h"
#include "support/run_program.h"

namespace {

// One run of the program: its arguments, the line description, and the status and output texts
// expected.
struct CliCase {
    const char* name;
    std::vector<std::string> args;
    const char* simFile;  // content of OBSCURON_SIM
    int status;
    // An empty errText demands an exactly empty standard error, not just any text.
    const char* errText;  // expected as a part of standard error ("" = must be empty)
    // An empty outText always matches, since find("") returns 0.
    const char* outText;  // expected as a part of standard output
};

// Lets gtest print a failing case by its name.
void PrintTo(const CliCase& c, std::ostream* os)
{
    *os << c.name;
}

// Only oneCable has a device, a shutter at address 1.
const char* const oneCable = "cables 1\nshutter uid=101 addr=1\n";
const char* const twoCables = "cables 2\n";
const char* const noCable = "cables 0\n";

class CommandLine : public testing::TestWithParam<CliCase> {
protected:
    TempDir dir;
};

TEST_P(CommandLine, ChecksMessagesAndStatus)
{
    const CliCase& c = GetParam();
    // The description is written into the temporary directory, and the run uses the simulated
    // cable and the virtual clock.
    ProgramRun run = runProgram(c.args, {{"OBSCURON_SIM", dir.write("line.sim", c.simFile)},
                                         {"OBSCURON_CABLE", "sim"},
                                         {"OBSCURON_CLOCK", "virtual"}});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // Every run, failing or not, must start standard output with the banner.
    EXPECT_EQ(run.out.rfind("Obscuron controller\n", 0), 0u) << run.out;
    if (*c.errText) {
        EXPECT_NE(run.err.find(c.errText), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
    EXPECT_NE(run.out.find(c.outText), std::string::npos) << run.out;
}

// The cases with a malformed or missing option argument print this usage and exit 0 instead of an
// error.
const char* const usageStart = "  ver. 01.01\n\t-h            \t help\n";

// The cases show the checking order and parsing. A missing -v is reported as -1. "-v 256 -d 9"
// fails on the value before the device. "-f" skips the value check. "-h" does not stop "-l", and
// "-a 999" is then not checked. A non-numeric length reads as 0. "0001…x" keeps the digits without
// leading zeros and stops at the x. Numbers beyond an int are echoed as typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        CliCase{"NoCableNoWindow", {}, noCable, 1, "OUTPUT DEVICE NOT FOUND\n", ""},
        CliCase{"ValueMissing", {"-s"}, oneCable, 1, "Error: Value -1 out of range (0-255)\n", ""},
        CliCase{"ValueTooHigh", {"-s", "-v", "300"}, oneCable, 1, "Error: Value 300 out of range (0-255)\n", ""},
        CliCase{"AddressZero", {"-s", "-v", "1", "-a", "0"}, oneCable, 1, "Error: Address 0 out of range (1-512)\n", ""},
        CliCase{"Address513", {"-a", "513"}, oneCable, 1, "Error: Address 513 out of range (1-512)\n", ""},
        CliCase{"DeviceFive", {"-s", "-v", "1", "-d", "5"}, oneCable, 1, "Error: Device 5 out of range (0-4)\n", ""},
        CliCase{"AddressWithWord", {"-a", "x3", "-s"}, oneCable, 0, "", usageStart},
        CliCase{"FileWithoutName", {"-s", "-v", "1", "-f"}, oneCable, 0, "", usageStart},
        CliCase{"HelpThenList", {"-h", "-l", "-a", "999"}, oneCable, 0, "", "Number of devices is 1\nDev 0:\n"},
        CliCase{"ListWithoutCable", {"-l"}, noCable, 1, "OUTPUT DEVICE NOT FOUND\n", ""},
        CliCase{"DeviceBeyondCables", {"-s", "-v", "1", "-d", "2"}, twoCables, 1,
                "Error: FOUND ONLY 2 DEVICES\n", "Number of devices is 2\n"},
        CliCase{"ValueCheckedBeforeDevice", {"-s", "-v", "256", "-d", "9"}, oneCable, 1,
                "Error: Value 256 out of range", ""},
        CliCase{"LengthAboveFrame", {"-s", "-v", "1", "-D", "513"}, oneCable, 1,
                "Error: Length 513 out of range (1-512)\n", ""},
        CliCase{"LengthZero", {"-s", "-v", "1", "-D", "0"}, oneCable, 1, "Error: Length 0 out of range (1-512)\n", ""},
        CliCase{"LengthNotANumber", {"-s", "-v", "1", "-D", "abc"}, oneCable, 1,
                "Error: Length 0 out of range (1-512)\n", ""},
        CliCase{"LengthMissing", {"-s", "-v", "1", "-D"}, oneCable, 0, "", usageStart},
        CliCase{"FirmwareSkipsTheValueCheck", {"-s", "-f", "no-such-file.fw", "-v", "999"}, oneCable, 1,
                "ERROR: Firmware file no-such-file.fw cannot be opened (No such file or directory).\n", ""},
        // Numbers beyond an int are refused as typed, with no overflow on the way.
        CliCase{"LengthOfTheLargestInt", {"-s", "-v", "1", "-D", "2147483647"}, oneCable, 1,
                "Error: Length 2147483647 out of range (1-512)\n", ""},
        CliCase{"LengthOfTheSmallestInt", {"-s", "-v", "1", "-D", "-2147483648"}, oneCable, 1,
                "Error: Length -2147483648 out of range (1-512)\n", ""},
        CliCase{"AddressOfElevenDigits", {"-s", "-v", "1", "-a", "99999999999"}, oneCable, 1,
                "Error: Address 99999999999 out of range (1-512)\n", ""},
        CliCase{"ValueOfTwoToThe32", {"-s", "-v", "4294967296"}, oneCable, 1,
                "Error: Value 4294967296 out of range (0-255)\n", ""},
        CliCase{"DeviceOfThirtyDigits", {"-s", "-v", "1", "-d", "000123456789012345678901234567890x"}, oneCable, 1,
                "Error: Device 123456789012345678901234567890 out of range (0-4)\n", ""},
        CliCase{"LevelToAll", {"-s", "-v", "0"}, oneCable, 0, "", "\nAddress: all devices\nValue:   00H\n"},
        CliCase{"LevelToOne", {"-s", "-v", "255", "-a", "3"}, oneCable, 0, "", "\nAddress: 3\nValue:   FFH\n\n\nEXIT\n"}),
    [](const testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

TEST(CommandLineUsage, PrintsProgramNameAndEveryLine)
{
    ProgramRun run = runProgram({"-h"});
    EXPECT_EQ(run.status, 0);
    // OBSCURON_BINARY is the program's path, which the usage prints on its second line.
    const std::string expected = std::string("Obscuron controller\n  ") + OBSCURON_BINARY +
                                 "\n"
                                 "  ver. 01.01\n"
                                 "\t-h            \t help\n"
                                 "\t-s            \t start without GUI (only commandline)\n"
                                 "\t-a (address)  \t address (1-512) default all devices\n"
                                 "\t-v (value)    \t value (0-255)\n"
                                 "\t-l            \t list devices\n"
                                 "\t-d (dev)      \t select device (0-4) default 0\n"
                                 "\t-f (filename) \t update firmware\n"
                                 "\t-x          \t send out regular DMX\n"
                                 "\t-D (length) \t send out regular DMX\n"
                                 "\n\n";
    EXPECT_EQ(run.out, expected);
}

TEST_F(LineRun, LevelFrameToOneShutterIsByteExact)
{
    ProgramRun r = run({"-s", "-a", "3", "-v", "128"},
                       "shutter uid=101 addr=1\nshutter uid=103 addr=3\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Each level frame is 76 bytes: the 15 listed, 59 zeros and 2 closing bytes. 128 shows as 80
    // in the fifteenth byte.
    std::string expected = "n=76 91 5E 3C 03 03 00 FF FF FF FF 4F 42 4E 76 80";
    for (int i = 0; i < 59; ++i) {
        expected += " 00";
    }
    expected += " 12 3E";
    std::vector<std::string> frames = txFrames();
    // The level frame goes out three times, each copy identical.
    ASSERT_EQ(frames.size(), 3u);
    for (const std::string& f : frames) {
        EXPECT_EQ(f, expected);
    }
    std::string state = dir.read("state.txt");
    // Only the shutter at address 3 took the level: level=128 with levels=3, one per copy. The
    // shutter at address 1 stays untouched.
    EXPECT_NE(state.find("uid=00000103 kind=shutter addr=3 level=128 dmx=- levels=3 bad=0"), std::string::npos)
        << state;
    EXPECT_NE(state.find("uid=00000101 kind=shutter addr=1 level=- dmx=- levels=0 bad=0"), std::string::npos)
        << state;
}

TEST_F(LineRun, PlainFramesCarryTheValueAtTheAddress)
{
    // A pulled cable ends the 50000-frame loop: writes fail from the 7th on,
    // and the command says it did not do what was asked.
    ProgramRun r = run({"-s", "-v", "7", "-a", "3", "-x"}, "shutter uid=103 addr=3\nunplug after=7\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, pulledCableLine + "Error: DMX output stopped after 3 of 50000 frames: the cable does not take them.\n");
    EXPECT_NE(r.out.find("\n\nEXIT\n"), std::string::npos);
    std::vector<std::string> frames = txFrames();
    ASSERT_EQ(frames.size(), 3u);
    // 513 bytes: a 00 start byte, then slots 1 and 2 at 00, slot 3 at 07, and the rest 00.
    std::string expected = "n=513 00 00 00 07";
    for (int i = 4; i < 513; ++i) {
        expected += " 00";
    }
    EXPECT_EQ(frames[0], expected);
    EXPECT_NE(dir.read("state.txt").find("dmx=7"), std::string::npos);
}

TEST_F(LineRun, ShortFramesRepeatFiftyThousandTimes)
{
    // "-D 24" sends 25-byte frames, a 00 start byte and 24 slots all holding 7. The shutter at
    // address 1 lies inside them, so it shows dmx=7. The one at address 30 lies beyond them and
    // stays "-".
    ProgramRun r = run({"-s", "-v", "7", "-D", "24"}, "shutter uid=101 addr=1\nshutter uid=130 addr=30\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> frames = txFrames();
    ASSERT_EQ(frames.size(), 50000u);
    std::string expected = "n=25 00";
    for (int i = 0; i < 24; ++i) {
        expected += " 07";
    }
    EXPECT_EQ(frames.front(), expected);
    EXPECT_EQ(frames.back(), expected);
    std::string state = dir.read("state.txt");
    EXPECT_NE(state.find("addr=1 level=- dmx=7"), std::string::npos) << state;
    EXPECT_NE(state.find("addr=30 level=- dmx=-"), std::string::npos) << state;
}

// A level job on a pulled cable: every copy that did not go out is a
// failure the command reports, though its lines and "EXIT" stay.
TEST_F(LineRun, LevelOnAPulledCableFails)
{
    const struct {
        unsigned unplugAfter;
        int sent;
    } cases[] = {{1, 0}, {4, 1}, {6, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unplugAfter);
        // Removing the line log makes txFrames() count only this run's frames.
        std::remove((dir.path() + "/line.log").c_str());
        ProgramRun r = run({"-s", "-a", "1", "-v", "9"},
                           "shutter uid=101 addr=1\nunplug after=" + std::to_string(c.unplugAfter) + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, pulledCableLine + "Error: The level frame went out " + std::to_string(c.sent) +
                             " of 3 times: the cable does not take it.\n");
        // The address and value lines and "EXIT" still appear despite the failure.
        EXPECT_NE(r.out.find("\nAddress: 1\nValue:   09H\n\n\nEXIT\n"), std::string::npos) << r.out;
        EXPECT_EQ(txFrames().size(), static_cast<size_t>(c.sent));
    }
}

}  // namespace
