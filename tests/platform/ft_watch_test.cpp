// A cable that stops working is told once on standard error, by name.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ft_api.h"
#include "sim/sim.h"
#include "support/run_program.h"

namespace {

FT_STATUS writeOne(FT_HANDLE handle)
{
    const uint8_t byte = 0;
    uint32_t written = 0;
    return FT_Write(handle, &byte, 1, &written);
}

FT_HANDLE openSim0()
{
    char serial[] = "SIM0000";
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK);
    return handle;
}

TEST(FtWatch, FirstFailureOfEachOpenIsToldOnce)
{
    ASSERT_TRUE(sim_configure("unplug after=2\n", "t"));
    testing::internal::CaptureStderr();
    FT_HANDLE handle = openSim0();
    EXPECT_EQ(writeOne(handle), FT_OK);
    EXPECT_EQ(writeOne(handle), FT_IO_ERROR);
    uint32_t rx = 0, tx = 0, event = 0;
    EXPECT_EQ(FT_GetStatus(handle, &rx, &tx, &event), FT_IO_ERROR);
    EXPECT_EQ(writeOne(handle), FT_IO_ERROR);
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first,
              "Error: cable SIM0000 failed in FT_Write: the simulated cable has been unplugged; "
              "is it still plugged in? Its later errors are not shown.\n");

    // Plugged in again (a pulled cable does not open), opened and pulled once more.
    testing::internal::CaptureStderr();
    FT_Close(handle);
    ASSERT_TRUE(sim_configure("unplug after=1\n", "t"));
    handle = openSim0();
    EXPECT_EQ(writeOne(handle), FT_IO_ERROR);
    EXPECT_EQ(FT_GetStatus(handle, &rx, &tx, &event), FT_IO_ERROR);
    FT_Close(handle);
    EXPECT_EQ(FT_GetStatus(handle, &rx, &tx, &event), FT_INVALID_HANDLE);
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.rfind("Error: cable SIM0000 failed in FT_Write: ", 0), 0u) << again;
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 1) << again;
}

// The plain-DMX loop ends at a pulled cable with one line that says so; the
// standard output stays as it was.
TEST(FtWatch, PulledCableEndsTheDmxLoopWithOneLine)
{
    TempDir dir;
    ProgramRun r = runProgram({"-s", "-v", "7", "-x"}, {{"OBSCURON_SIM", dir.write("line.sim", "unplug after=9\n")},
                                                        {"OBSCURON_CABLE", "sim"},
                                                        {"OBSCURON_CLOCK", "virtual"}});
    // The cable's one line, then the job's own: it did not send what was asked.
    EXPECT_EQ(r.err,
              "Error: cable SIM0000 failed in FT_Write: the simulated cable has been unplugged; "
              "is it still plugged in? Its later errors are not shown.\n"
              "Error: DMX output stopped after 4 of 50000 frames: the cable does not take them.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\n\nEXIT\n"), std::string::npos) << r.out;
}

}  // namespace
