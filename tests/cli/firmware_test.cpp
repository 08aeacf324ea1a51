// The firmware update from the command line, "-f IMAGE.fw", end to end on the
// simulated line: what it prints, the frames it puts on the line and the image
// each shutter's loader ends up holding.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "cli/line_run.h"
#include "sim/sim_test_frames.h"

namespace {

const char* const twoShutters = "shutter uid=101 addr=1\nshutter uid=125 addr=37\n";

// size bytes of a recognisable image.
std::string image(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + 3 + i / 256) & 0xFF);
    }
    return bytes;
}

// The image cut into 64-byte blocks, the last one padded with zeros.
std::vector<std::vector<uint8_t>> blocksOf(const std::string& bytes)
{
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t at = 0; at < bytes.size(); at += 64) {
        const std::string part = bytes.substr(at, 64);
        blocks.emplace_back(part.begin(), part.end());
    }
    return blocks;
}

std::string padded(const std::string& bytes)
{
    return bytes + std::string((64 - bytes.size() % 64) % 64, '\0');
}

// The lines from "Data size: " on.
std::vector<std::string> transferLines(const std::string& out)
{
    std::vector<std::string> lines = splitLines(out);
    auto first = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("Data size: ", 0) == 0; });
    return {first, lines.end()};
}

// What a transfer of the image with this reboot target must put on the line.
std::vector<std::string> expectedFrames(const std::string& bytes, uint16_t target)
{
    std::vector<std::string> frames(5, simLogText(simFirmwareFrame(0xFF, target, 0)));
    const auto blocks = blocksOf(bytes);
    for (size_t s = 0; s < blocks.size(); ++s) {
        const std::string frame = simLogText(simFirmwareFrame(0xFE, 0xFFFF, static_cast<uint16_t>(s), blocks[s]));
        frames.insert(frames.end(), 5, frame);
    }
    return frames;
}

class FirmwareRun : public LineRun {
protected:
    std::string stateOf(const char* uid)
    {
        for (const std::string& line : splitLines(dir.read("state.txt"))) {
            if (line.rfind(std::string("uid=") + uid + " ", 0) == 0) {
                return line;
            }
        }
        return "";
    }
    std::string fwField(const char* uid)
    {
        const std::string line = stateOf(uid);
        const size_t at = line.find(" fw=");
        return at == std::string::npos ? "none" : line.substr(at + 4);
    }
};

TEST_F(FirmwareRun, EveryShutterLoadsTheImagePaddedToWholeBlocks)
{
    const struct {
        size_t size;
        std::vector<std::string> lines;
    } cases[] = {
        {100, {"Data size: 100", "Send fw 0/2", "Send fw 1/2", "Send DONE. 128/100"}},
        {128, {"Data size: 128", "Send fw 0/2", "Send fw 1/2", "Send DONE. 128/128"}},
        {1, {"Data size: 1", "Send fw 0/1", "Send DONE. 64/1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = image(c.size);
        ProgramRun r = run({"-s", "-f", dir.write("new.fw", bytes)}, twoShutters);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = c.lines;
        lines.insert(lines.begin() + 1, 5, "Send reboot ffff");
        EXPECT_EQ(transferLines(r.out), lines);
        EXPECT_EQ(txFrames(), expectedFrames(bytes, 0xFFFF));
        for (const char* uid : {"00000101", "00000125"}) {
            EXPECT_EQ(dir.read(std::string(uid) + ".fw"), padded(bytes)) << uid;
            EXPECT_EQ(fwField(uid), std::to_string(blocksOf(bytes).size())) << uid;
        }
        std::remove((dir.path() + "/line.log").c_str());
    }
}

TEST_F(FirmwareRun, TheLargestImageIsSentWhole)
{
    const std::string bytes = image(131072);
    ProgramRun r = run({"-s", "-f", dir.write("big.fw", bytes)}, "shutter uid=101 addr=1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\nSend fw 2047/2048\nSend DONE. 131072/131072\n"), std::string::npos);
    EXPECT_EQ(txFrames().size(), 5u + 5u * 2048u);
    EXPECT_EQ(fwField("00000101"), "2048");
    EXPECT_TRUE(dir.read("00000101.fw") == bytes) << "the loader holds the image";
}

TEST_F(FirmwareRun, AddressSteersTheRebootFrameOnly)
{
    const std::string bytes = image(70);
    ProgramRun r = run({"-s", "-f", dir.write("new.fw", bytes), "-a", "37"}, twoShutters);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = transferLines(r.out);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 6),
              std::vector<std::string>(5, "Send reboot 25"));
    const std::vector<std::string> frames = txFrames();
    EXPECT_EQ(frames, expectedFrames(bytes, 0x0025));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].rfind("n=76 91 5E 3C FF 25 00 00 00 00 00 ", 0), 0u) << frames[0];
    EXPECT_EQ(dir.read("00000125.fw"), padded(bytes));
    EXPECT_EQ(fwField("00000125"), "2");
    EXPECT_EQ(fwField("00000101"), "-") << "not in its loader: the blocks pass it by";
    EXPECT_EQ(dir.read("00000101.fw"), "");
}

// "-d N" steers the transfer to cable N as it steers every other job: on a
// line of two cables, the devices on cable 0 see nothing of a transfer on
// cable 1.
TEST_F(FirmwareRun, SentOnTheCableThatDashDNames)
{
    const std::string bytes = image(130);
    const struct {
        const char* cable;
        size_t frames;   // on cable 0, where the devices hang
        const char* fw;  // blocks the shutter's loader holds
    } cases[] = {{"1", 0, "-"}, {"0", 5 + 3 * 5, "3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cable);
        std::remove((dir.path() + "/line.log").c_str());
        ProgramRun r = run({"-d", c.cable, "-s", "-f", dir.write("new.fw", bytes)},
                           "cables 2\nshutter uid=101 addr=1\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Send DONE. 192/130"), std::string::npos) << r.out;
        EXPECT_EQ(txFrames().size(), c.frames);
        EXPECT_EQ(fwField("00000101"), c.fw);
    }
}

// A file that holds no image that can be sent whole is refused before the
// first reboot frame: no device is left waiting in its loader.
TEST_F(FirmwareRun, RefusedFilesPutNothingOnTheLine)
{
    enum Make { REGULAR, NOTHING, FOLDER, FIFO };
    const struct {
        const char* what;
        const char* name;
        Make make;
        size_t size;
        std::string err;  // the whole of standard error, after the path where there is one
    } cases[] = {
        {"package", "new.pkg", REGULAR, 100, "ERROR: Package file not implemented.\n"},
        {"upper-case extension", "x.FW", REGULAR, 100, "ERROR: Unsupported file extension.\n"},
        {"no extension", "fw", REGULAR, 100, "ERROR: Unsupported file extension.\n"},
        {"missing file", "missing.fw", NOTHING, 0, " cannot be opened (No such file or directory).\n"},
        {"empty file", "empty.fw", REGULAR, 0, " is empty: there is no image to send.\n"},
        {"folder", "x.fw", FOLDER, 0, " is a folder.\n"},
        {"FIFO", "pipe.fw", FIFO, 0, " is not a regular file.\n"},
        {"one byte too large", "huge.fw", REGULAR, 131073,
         "ERROR: Firmware image too large: at most 131072 bytes can be sent.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path() + "/" + c.name;
        if (c.make == REGULAR) {
            path = dir.write(c.name, image(c.size));
        } else if (c.make == FOLDER) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else if (c.make == FIFO) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        ProgramRun r = run({"-s", "-f", path}, twoShutters);
        EXPECT_EQ(r.status, 1);
        const std::string expected = c.err[0] == ' ' ? "ERROR: Firmware file " + path + c.err : c.err;
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.out.find("Send reboot"), std::string::npos) << r.out;
        EXPECT_TRUE(txFrames().empty());
        EXPECT_EQ(fwField("00000101"), "-");
    }
}

// A cable pulled before, during or after the reboot frames: only the frames
// that went out are reported sent, the job says it failed and exits 1. Once
// a reboot frame has gone out, it also says that every device stays in its
// loader.
TEST_F(FirmwareRun, PulledCableFailsTheUpdate)
{
    const std::string inLoader = "ERROR: Firmware update incomplete: every device was sent to its loader and "
                                 "stays there until an update runs to its end.\n";
    // Every frame is two writes (break, frame); from write N on all fail.
    const struct {
        unsigned unplugAfter;
        size_t frames;   // frames that went out
        int reboots;     // "Send reboot" lines
        std::string err;
    } cases[] = {
        {1, 0, 0, "ERROR: Firmware update failed: the cable took 0 of 5 reboot frames.\n"},
        {6, 2, 2, "ERROR: Firmware update failed: the cable took 2 of 5 reboot frames.\n" + inLoader},
        {11, 5, 5,
         "ERROR: Firmware transfer stopped at block 0 of 20: the cable does not take the frames.\n" + inLoader},
        {30, 14, 5,
         "ERROR: Firmware transfer stopped at block 1 of 20: the cable does not take the frames.\n" + inLoader},
        {210, 104, 5,
         "ERROR: Firmware transfer stopped at block 19 of 20: the cable does not take the frames.\n" + inLoader},
    };
    const std::string bytes = image(64 * 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unplugAfter);
        std::remove((dir.path() + "/line.log").c_str());
        ProgramRun r = run({"-s", "-f", dir.write("new.fw", bytes)},
                           "shutter uid=101 addr=1\nunplug after=" + std::to_string(c.unplugAfter) + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, pulledCableLine + c.err);
        const std::vector<std::string> lines = splitLines(r.out);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Send reboot ffff"), c.reboots);
        EXPECT_EQ(txFrames().size(), c.frames);
        EXPECT_EQ(r.out.find("Send fw 19/20\nSend DONE. 1280/1280"), std::string::npos) << "never reported done";
    }
}

// The loader keeps what it holds from one run to the next, as a powered
// device would; a later level frame changes the level only.
TEST_F(FirmwareRun, TheLoadersBlocksStayForTheNextRun)
{
    const std::string bytes = image(200);
    ASSERT_EQ(run({"-s", "-a", "37", "-f", dir.write("new.fw", bytes)}, twoShutters).status, 0);
    ASSERT_EQ(fwField("00000125"), "4");
    ProgramRun r = run({"-s", "-a", "37", "-v", "9"}, twoShutters);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fwField("00000125"), "4");
    EXPECT_EQ(fwField("00000101"), "-");
    EXPECT_NE(stateOf("00000125").find(" level=9 "), std::string::npos) << stateOf("00000125");
    EXPECT_EQ(dir.read("00000125.fw"), padded(bytes));
}

}  // namespace
