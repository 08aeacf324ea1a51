// What a window tells of a cable fault, and that it tells each fault once.
#include "protocol/cable_fault.h"

#include <gtest/gtest.h>

#include <string>

#include "jobs/gui_state.h"
#include "platform/ft_backend.h"
#include "platform/os_time.h"
#include "protocol/cable.h"
#include "sim/sim.h"

namespace {

class CableFault : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ft_selectBackend("sim"));
        os_clockUseVirtual(true);
        cable_free();
        taken();
        cableFault_told();
    }
    void TearDown() override
    {
        cable_free();
        cable_setIndex(0);
        taken();
        sim_reset();
    }
    // The posted message, if any; the mailbox is empty afterwards.
    static std::string taken()
    {
        char text[MESSAGE_SIZE];
        const int type = gui_state_takeMessage(text, sizeof text);
        gui_state_messageShown();
        return type == MSG_ERROR ? text : type == MSG_NONE ? "" : "not an error: " + std::string(text);
    }
    // One packet through the link on the line described, then the cable freed;
    // what the link printed is dropped.
    static void sendOnce(const std::string& line)
    {
        ASSERT_TRUE(sim_configure(line, "test.sim"));
        Packet p{};
        packet_fillHeader(&p, 0x101);
        const uint8_t command = 1;
        packet_fillData(&p, &command, 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        cable_sendPacket(&p);
        cable_free();
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
    }
    // cableFault_tell as an action calls it, with its printed line dropped.
    static bool tell(const char* what)
    {
        testing::internal::CaptureStderr();
        const bool told = cableFault_tell(what);
        testing::internal::GetCapturedStderr();
        return told;
    }
    static bool tellUntold()
    {
        testing::internal::CaptureStderr();
        const bool told = cableFault_tellUntold();
        testing::internal::GetCapturedStderr();
        return told;
    }
};

TEST_F(CableFault, AnActionNamesTheCableAndWhatItCouldNotDo)
{
    struct Case {
        const char* line;
        int cable;
        const char* message;  // "" when the cable is fine
    } cases[] = {
        {"shutter uid=101 addr=1\n", 0, ""},
        {"cables 0\n", 0, "Cable 0 cannot be opened: the setup was not read. Is it plugged in?"},
        {"cables 2\n", 2, "Cable 2 cannot be opened: the setup was not read. Is it plugged in?"},
        {"unplug open=1\n", 0, "Cable 0 cannot be opened: the setup was not read. Is it plugged in?"},
        {"unplug after=1\n", 0, "Cable 0 failed: the setup was not read. Is it still plugged in?"},
        {"cables 2\nunplug after=2\n", 0, "Cable 0 failed: the setup was not read. Is it still plugged in?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        cable_setIndex(c.cable);
        sendOnce(c.line);
        EXPECT_EQ(tell("the setup was not read."), *c.message != '\0');
        EXPECT_EQ(taken(), c.message);
        EXPECT_FALSE(tellUntold()) << "the action told it";
        EXPECT_EQ(taken(), "");
    }
}

// Faults that no action told are told by the window's timer, once however
// many requests they spoiled.
TEST_F(CableFault, TheTimerTellsWhatNoActionToldOnce)
{
    struct Case {
        const char* line;
        int sends;
        const char* message;
    } cases[] = {
        {"shutter uid=101 addr=1\n", 2, ""},
        {"unplug after=1\n", 1, "Cable 0 failed: what was being sent did not go out. Is it still plugged in?"},
        {"cables 0\n", 3, "Cable 0 cannot be opened: what was being sent did not go out. Is it plugged in?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (int i = 0; i < c.sends; ++i) {
            sendOnce(c.line);
        }
        EXPECT_EQ(tellUntold(), *c.message != '\0');
        EXPECT_EQ(taken(), c.message);
        EXPECT_FALSE(tellUntold());
        EXPECT_EQ(taken(), "");
    }
}

// A cable pulled after an action told its fault is a fault of its own.
TEST_F(CableFault, ANewFaultIsToldAgain)
{
    sendOnce("unplug after=1\n");
    ASSERT_TRUE(tell("the level did not go out."));
    taken();
    sendOnce("unplug after=1\n");  // plugged in again, and pulled again
    EXPECT_TRUE(tellUntold());
    EXPECT_EQ(taken(), "Cable 0 failed: what was being sent did not go out. Is it still plugged in?");
}

}  // namespace
