// The firmware update from the command line, "-f IMAGE.fw", end to end on the
// simulated line: what it prints, the frames it puts on the line and the image
// each shutter's loader ends up holding.
#include <gtest/gtest.h>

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
        {0, {"Data size: 0", "Send DONE. 0/0"}},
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

TEST_F(FirmwareRun, RefusedFilesPutNothingOnTheLine)
{
    const struct {
        const char* what;
        const char* name;
        size_t size;  // 0: the file is not made
        const char* err;
    } cases[] = {
        {"package", "new.pkg", 100, "ERROR: Package file not implemented.\n"},
        {"upper-case extension", "x.FW", 100, "ERROR: Unsupported file extension.\n"},
        {"no extension", "fw", 100, "ERROR: Unsupported file extension.\n"},
        {"missing file", "missing.fw", 0, ""},
        {"one byte too large", "huge.fw", 131073, "ERROR: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.size ? dir.write(c.name, image(c.size)) : dir.path() + "/" + c.name;
        ProgramRun r = run({"-s", "-f", path}, twoShutters);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), *c.err ? 1 : 0) << r.err;
        EXPECT_EQ(r.out.find("Data size"), std::string::npos) << r.out;
        EXPECT_TRUE(txFrames().empty());
        EXPECT_EQ(fwField("00000101"), "-");
    }
}

TEST_F(FirmwareRun, PulledCableEndsTheTransferAndTheCommand)
{
    // Every frame is two writes (break, frame): the 30th write, the one that
    // fails, would carry the tenth data frame, the second block's fifth copy.
    const std::string bytes = image(64 * 20);
    ProgramRun r = run({"-s", "-f", dir.write("new.fw", bytes)}, "shutter uid=101 addr=1\nunplug after=30\n");
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> frames = txFrames();
    ASSERT_EQ(frames.size(), 14u);
    EXPECT_EQ(frames.back(), simLogText(simFirmwareFrame(0xFE, 0xFFFF, 1, blocksOf(bytes)[1])));
    EXPECT_EQ(fwField("00000101"), "2");
    EXPECT_EQ(dir.read("00000101.fw"), bytes.substr(0, 128));
    EXPECT_EQ(r.out.find("Send fw 19/20"), std::string::npos) << "the job stops sending";
}

}  // namespace
