// "Read all setup" on the simulated line and the virtual clock: every known
// device is asked for its setup, and the silent ones are reported in one
// error message that fits the message slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/device_line.h"
#include "gui/buttons.h"
#include "gui/setup_report.h"
#include "jobs/gui_state.h"

namespace {

using device_line::LineTest;

std::string shutterLine(uint32_t uid, int addr, const char* options = "")
{
    char line[80];
    std::snprintf(line, sizeof line, "shutter uid=%08X addr=%d %s\n", uid, addr, options);
    return line;
}

// The message waiting in the slot, taken out of it; empty when none.
std::string takeError()
{
    char text[MESSAGE_SIZE];
    const int type = gui_state_takeMessage(text, sizeof text);
    if (type == MSG_NONE) {
        return "";
    }
    gui_state_messageShown();
    return type == MSG_ERROR ? text : "not an error";
}

class ReadAllSetup : public LineTest {
protected:
    void SetUp() override
    {
        LineTest::SetUp();
        gui_state_clearGuiThread();
        while (!takeError().empty()) {
        }
    }
    void TearDown() override
    {
        lockComponents = 0;
        LineTest::TearDown();
    }
    // Describes the line and enters its devices into the registry in order.
    void known(const std::vector<uint32_t>& uids, const std::string& sim)
    {
        describe(sim);
        for (uint32_t uid : uids) {
            addDevUID(uid);
        }
    }
    // Runs the action; returns the message it posted ("" for none) and what
    // it printed on standard error.
    std::string read(std::string* err = nullptr)
    {
        testing::internal::CaptureStderr();
        quietly([] { buttonReadAction(); });
        const std::string printedErr = testing::internal::GetCapturedStderr();
        if (err) {
            *err = printedErr;
        }
        return takeError();
    }
    int setupReadsTo(uint32_t uid) const
    {
        const auto sent = packets();
        return static_cast<int>(std::count(sent.begin(), sent.end(), device_line::request(uid, {1})));
    }
};

TEST_F(ReadAllSetup, AllAnsweringPostsNothingAndStoresEachSetup)
{
    known({0x101, 0x102}, shutterLine(0x101, 11) + shutterLine(0x102, 22));
    EXPECT_EQ(read(), "");
    EXPECT_EQ(setupReadsTo(0x101), 1);
    EXPECT_EQ(setupReadsTo(0x102), 1);
    EXPECT_EQ(getDevUID(0x101)->addr, 11);
    EXPECT_EQ(getDevUID(0x102)->addr, 22);
}

TEST_F(ReadAllSetup, SilentDevicesAreListedOnePerLine)
{
    known({0x101, 0x1ABC, 0x102, 0x7FFFFFFF},
          shutterLine(0x101, 1) + shutterLine(0x1ABC, 2, "silent") + shutterLine(0x102, 3) +
              shutterLine(0x7FFFFFFF, 4, "silent"));
    std::string err;
    const std::string report = read(&err);
    EXPECT_EQ(report, "Read setup:\n Device(s) not responding:\n 1ABC\n 7FFFFFFF\n");
    EXPECT_EQ(err, "ERROR: " + report + "\n");
    EXPECT_EQ(setupReadsTo(0x1ABC), 5) << "five tries before it counts as silent";
    EXPECT_EQ(getDevUID(0x102)->addr, 3) << "the others' setup is read all the same";
}

TEST_F(ReadAllSetup, LongReportIsCutToTheSlotAndSaysHowManyAreLeftOut)
{
    std::vector<uint32_t> uids;
    std::string sim;
    for (uint32_t i = 0; i < 50; ++i) {
        uids.push_back(0x7FFFFF00 + i);
        sim += shutterLine(uids.back(), 1, "silent");
    }
    known(uids, sim);
    std::string err;
    const std::string report = read(&err);
    std::string expected = SETUP_REPORT_HEAD;
    for (size_t i = 0; i < 45; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, " %X\n", uids[i]);
        expected += line;
    }
    expected += " ... and 5 more.\n";
    EXPECT_EQ(report, expected);
    EXPECT_EQ(err, "ERROR: " + expected + "\n") << "the printed line tells the same";
    EXPECT_EQ(setupReadsTo(uids.back()), 5) << "the devices left out of the report were asked all the same";
}

TEST_F(ReadAllSetup, DoesNothingWhileAJobHoldsTheLine)
{
    known({0x101}, shutterLine(0x101, 1, "silent"));
    setLock(LOCK_DISCOVERY);
    EXPECT_EQ(read(), "");
    EXPECT_TRUE(packets().empty());
}

}  // namespace
