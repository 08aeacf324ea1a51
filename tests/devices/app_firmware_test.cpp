// The firmware transfer on the simulated line and the virtual clock.
#include "devices/app_firmware.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/timer.h"
#include "jobs/gui_state.h"
#include "platform/ft_backend.h"
#include "platform/os_time.h"
#include "protocol/cable.h"
#include "sim/sim.h"
#include "support/line_log.h"
#include "support/run_program.h"

namespace {

class Firmware : public testing::Test {
protected:
    TempDir dir;

    void SetUp() override
    {
        ASSERT_TRUE(ft_selectBackend("sim"));
        os_clockUseVirtual(true);
        cable_free();
        ASSERT_TRUE(sim_configure("shutter uid=101 addr=1\n", "test.sim"));
    }
    void TearDown() override
    {
        cable_free();
        sim_reset();
    }
    std::string image(const std::string& name, size_t size)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>(i * 7 + 1);
        }
        return dir.write(name, bytes);
    }
    // The logged 76-byte frames whose first bytes are `head`.
    static int framesStarting(const std::vector<uint8_t>& head)
    {
        int n = 0;
        for (const LoggedFrame& f : txFramesOf(sim_lineLog())) {
            n += f.bytes.size() == 76 && startsWith(f.bytes, head);
        }
        return n;
    }
};

TEST_F(Firmware, ShortLastBlockIsSentWholeAndPadded)
{
    std::string path = image("a.fw", 100);
    testing::internal::CaptureStdout();
    // 0xFFFF as the target. The 100-byte image fills two 64-byte blocks, so the report reads 128
    // sent of 100.
    EXPECT_EQ(makeSendFile(path.c_str(), 0xFFFF), 0);
    std::string out = testing::internal::GetCapturedStdout();
    std::string reboots;
    for (int i = 0; i < 5; ++i) {
        reboots += "Send reboot ffff\n";
    }
    EXPECT_EQ(out, "\nData size: 100\n" + reboots + "Send fw 0/2\nSend fw 1/2\nSend DONE. 128/100\n");
    EXPECT_EQ(pStatusTop.load(), 2);
    EXPECT_EQ(pStatusSt.load(), 2);
    // In a frame, bytes 0 to 2 are a fixed head. Byte 3 is 0xFF for reboot and 0xFE for data.
    // Bytes 4 and 5 hold the target, low byte first. Bytes 6 to 9 are 0, 0 and the block index as
    // a low and high byte.
    EXPECT_EQ(framesStarting({0x91, 0x5E, 0x3C, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), 5);
    std::vector<uint8_t> second = {0x91, 0x5E, 0x3C, 0xFE, 0xFF, 0xFF, 0, 0, 1, 0};
    // The second block holds image bytes 64 to 99, then 28 zero bytes up to 64. That makes 10
    // header bytes and 64 data bytes, the 74-byte prefix checked.
    for (int i = 64; i < 100; ++i) {
        second.push_back(static_cast<uint8_t>(i * 7 + 1));
    }
    for (int i = 100; i < 128; ++i) {
        second.push_back(0);
    }
    EXPECT_EQ(framesStarting(second), 5);
    // Two blocks, each sent five times.
    EXPECT_EQ(framesStarting({0x91, 0x5E, 0x3C, 0xFE}), 10);
}

TEST_F(Firmware, RebootFrameCarriesItsTarget)
{
    std::string path = image("one.fw", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(makeSendFile(path.c_str(), 37), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The target 37 is printed in hex, as 25.
    EXPECT_NE(out.find("Data size: 1\nSend reboot 25\n"), std::string::npos);
    EXPECT_NE(out.find("Send DONE. 64/1\n"), std::string::npos);
    std::vector<uint8_t> reboot = {0x91, 0x5E, 0x3C, 0xFF, 0x25, 0x00, 0, 0, 0, 0};
    // The reboot frame carries 64 zero bytes after its 10-byte header.
    reboot.resize(74, 0);
    EXPECT_EQ(framesStarting(reboot), 5);
    EXPECT_EQ(framesStarting({0x91, 0x5E, 0x3C, 0xFE}), 5);
    EXPECT_EQ(pStatusTop.load(), 1);
    EXPECT_EQ(pStatusSt.load(), 1);
}

struct Refusal {
    const char* name;
    const char* message;
};

class FirmwareRefusal : public Firmware, public testing::WithParamInterface<Refusal> {};

TEST_P(FirmwareRefusal, NamesOtherThanFwSendNothing)
{
    std::string path = image(GetParam().name, 64);
    testing::internal::CaptureStderr();
    EXPECT_EQ(makeProgramDevice(path.c_str(), 0xFFFF), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("ERROR: ") + GetParam().message + "\n");
    // A refused name is rejected before anything is sent. The check on ".FW" shows that the
    // extension test is case-sensitive.
    EXPECT_TRUE(sim_lineLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Names, FirmwareRefusal,
                         testing::Values(Refusal{"image.pkg", "Package file not implemented."},
                                         Refusal{"image.FW", "Unsupported file extension."},
                                         Refusal{"image.bin", "Unsupported file extension."},
                                         Refusal{"fw", "Unsupported file extension."}));

TEST_F(Firmware, ImageLargerThanTheBufferIsRefused)
{
    // One byte over FW_IMAGE_CAPACITY. The image is refused before any frame is sent.
    std::string path = image("big.fw", FW_IMAGE_CAPACITY + 1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(makeSendFile(path.c_str(), 0xFFFF), -1);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Firmware image too large"), std::string::npos);
    EXPECT_TRUE(sim_lineLog().empty());
}

TEST_F(Firmware, ImageFillingTheBufferIsSent)
{
    std::string path = image("full.fw", FW_IMAGE_CAPACITY);
    testing::internal::CaptureStdout();
    makeSendFile(path.c_str(), 0xFFFF);
    std::string out = testing::internal::GetCapturedStdout();
    // 131072 bytes in 64-byte blocks give 2048 blocks, the final value of pStatusSt.
    EXPECT_NE(out.find("Send DONE. 131072/131072\n"), std::string::npos);
    EXPECT_EQ(pStatusSt.load(), 2048);
}

TEST_F(Firmware, PulledCableStopsTheTransfer)
{
    // The cable fails after 30 writes of a 20-block transfer. The error names the block where it
    // stopped, the last block is never announced, and the progress counter stays below 20.
    ASSERT_TRUE(sim_configure("shutter uid=101 addr=1\nunplug after=30\n", "test.sim"));
    std::string path = image("a.fw", 64 * 20);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(makeSendFile(path.c_str(), 0xFFFF), -1);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Firmware transfer stopped at block 1 of 20"), std::string::npos) << err;
    EXPECT_EQ(out.find("Send fw 19/20"), std::string::npos);
    EXPECT_LT(pStatusSt.load(), 20);
}

// The job as the window and the command line run it: a worker thread, the
// caller waiting on the progress counters.
class FirmwareJobThreads : public Firmware {};

TEST_F(FirmwareJobThreads, WorkerSendsReportsAndUnlocks)
{
    std::string path = image("a.fw", 64 * 3);
    testing::internal::CaptureStdout();
    // The call returns while the worker thread runs. thrTrans is 0xFF and LOCK_TRANSFER is held
    // until the worker ends.
    buttonSendAction(0xFFFF, path.c_str());
    EXPECT_EQ(thrTrans.load(), 0xFF);
    EXPECT_NE(lockComponents.load() & LOCK_TRANSFER, 0);
    buttonSendAction(0xFFFF, path.c_str());  // ignored while the job runs
    mySleep(1000);
    // The test waits until the progress counters meet, then until thrTrans falls back to 0, and
    // only then checks that the lock is released.
    while (pStatusTop.load() != pStatusSt.load()) {
        mySleep(100);
    }
    EXPECT_EQ(pStatusSt.load(), 3);
    while (thrTrans.load() != 0) {
        mySleep(100);
    }
    EXPECT_EQ(lockComponents.load() & LOCK_TRANSFER, 0);
    // The log is read only after this pause, so the frame counts include everything the worker
    // sent. Three blocks at five sends each make 15 data frames.
    mySleep(1100);  // the worker's last pause
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(framesStarting({0x91, 0x5E, 0x3C, 0xFF}), 5);
    EXPECT_EQ(framesStarting({0x91, 0x5E, 0x3C, 0xFE}), 15);
}

TEST_F(FirmwareJobThreads, WaitingForTheJobLetsItSendEveryBlock)
{
    std::string path = image("a.fw", 64 * 4);
    testing::internal::CaptureStdout();
    firmware_waitForJob();  // no job: returns at once
    buttonSendAction(0xFFFF, path.c_str());
    // Blocks until the worker ends. fwJobResult then holds the job's result, 0 here after all four
    // blocks.
    firmware_waitForJob();
    EXPECT_EQ(thrTrans.load(), 0);
    EXPECT_EQ(fwJobResult.load(), 0);
    EXPECT_EQ(pStatusSt.load(), 4);
    mySleep(1100);
    testing::internal::GetCapturedStdout();
    // Four blocks at five sends each.
    EXPECT_EQ(framesStarting({0x91, 0x5E, 0x3C, 0xFE}), 20);
}

TEST_F(FirmwareJobThreads, RefusedNameEndsTheJob)
{
    std::string path = image("a.pkg", 64);
    testing::internal::CaptureStderr();
    buttonSendAction(0xFFFF, path.c_str());
    while (thrTrans.load() != 0) {
        mySleep(100);
    }
    mySleep(1100);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: Package file not implemented.\n"),
              std::string::npos);
    // A refused name also releases every lock and leaves the job result at -1.
    EXPECT_EQ(lockComponents.load(), 0);
    EXPECT_EQ(fwJobResult.load(), -1);
}

}  // namespace
