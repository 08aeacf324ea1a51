// Writing DALI parameters to a converter, or to every converter, and
// verifying them by reading them back; on the test line and the virtual clock.
#include "dali/buttonDaliParamSetup.h"
#include "dali/dali_line.h"
#include "jobs/gui_state.h"

namespace {

using namespace dali_line;

const dali_param written = {9, 200, 10, 150, 100, 0x73};

class DaliParamCheck : public DaliLineTest {
protected:
    void TearDown() override
    {
        takeMessage();
        DaliLineTest::TearDown();
    }
    // A converter in the table, with firmware that reports parameters.
    void known(ConverterPlan plan)
    {
        converter(plan);
        addDevUID(plan.uid);
        dev_setVer(plan.uid, version);
    }
    // The posted message, emptying the slot; "" when none is pending.
    static std::string takeMessage()
    {
        char text[MESSAGE_SIZE];
        if (gui_state_takeMessage(text, sizeof text) == MSG_NONE) {
            return "";
        }
        gui_state_messageShown();
        return text;
    }
    static constexpr uint8_t version[2] = {1, 0};
};

TEST_F(DaliParamCheck, VerificationPrintsEachDifferenceOfAStuckLamp)
{
    struct Case {
        int stuck;
        int failed;
        std::string printed;
    } cases[] = {
        {-1, 0, "Check param. 0C0A0001\n"},
        // Entry 1 kept its parameters 201, 85, 254, 250, 0x73.
        {1, 1,
         "Check param. 0C0A0001\n  ERR level max 201 - 200\n  ERR level min 85 - 10\n  ERR level fail 250 - 100\n"
         "  ERR level pwron 254 - 150\n DALI PARAM ERR: AB1201 on DEVICE 0C0A0001\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stuck);
        describe("");
        known({.uid = 0x0C0A0001, .entries = 3, .stuck = c.stuck});
        quietly([] { return app_dali_setParam(0x0C0A0001, DALI_ENTRY_ALL, &written); });
        printed();
        EXPECT_EQ(quietly([] { return read_check_dali_param(getDevUID(0x0C0A0001), &written); }), c.failed);
        const std::string out = printed();
        EXPECT_EQ(out.substr(out.find("Check param.")), c.printed);
    }
}

TEST_F(DaliParamCheck, NetworkSendReportsOnlyTheConverterWithAStuckLamp)
{
    known({.uid = 0x0C0A0001, .entries = 2});
    known({.uid = 0x0C0A0002, .entries = 2, .stuck = 0});
    known({.uid = 0x0C0A0003, .entries = 2});
    quietly([] { send_to_network_action(&written); });
    EXPECT_EQ(takeMessage(), "DALI setup error on device(s):\n 0C0A0002\n");
    for (uint32_t uid : {0x0C0A0001u, 0x0C0A0003u}) {
        EXPECT_EQ(getDevUID(uid)->dali[1].param, (dali_param{81, 200, 10, 150, 100, 0x73}));
    }
}

TEST_F(DaliParamCheck, NetworkSendWhereAllAgreeReportsNothingAndStopsAtTheFirstFreeRecord)
{
    known({.uid = 0x0C0A0001, .entries = 2});
    ScriptedConverter* beyond = converter({.uid = 0x0C0A0009, .entries = 2});
    dev[2].uid = 0x0C0A0009;  // after a free record: not visited
    quietly([] { send_to_network_action(&written); });
    EXPECT_EQ(takeMessage(), "");
    EXPECT_EQ(beyond->params[0], paramOf(0));
    EXPECT_EQ(beyond->statusRequests, 0);
}

// A cable pulled during the network send stops it: the converters after it
// are not tried, and the message names the cable, not the converters.
TEST_F(DaliParamCheck, NetworkSendStopsAtACableFaultAndSaysSo)
{
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        // The pause of 2000 ms and the parameter write to the first converter
        // take four writes; its read-back starts with the fifth.
        {"unplug after=5\n", "Cable 0 failed: the parameters were not written to every converter. Is it still plugged in?"},
        {"unplug open=1\n",
         "Cable 0 cannot be opened: the parameters were not written to every converter. Is it plugged in?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        describe(c.line);
        takeMessage();
        known({.uid = 0x0C0A0001, .entries = 2});
        ScriptedConverter* second = converter({.uid = 0x0C0A0002, .entries = 2});
        addDevUID(0x0C0A0002);
        testing::internal::CaptureStderr();
        quietly([] { send_to_network_action(&written); });
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(takeMessage(), c.message);
        EXPECT_EQ(second->statusRequests, 0);
        EXPECT_EQ(second->params[0], paramOf(0));
        EXPECT_LT(sim_lineTime(), 5000 * MS);
    }
}

// The error message holds 511 characters: with 50 failing converters it lists
// as many as fit and says how many more failed.
TEST_F(DaliParamCheck, NetworkReportTooLongForTheMessageSaysHowManyMoreFailed)
{
    for (uint32_t i = 1; i <= 50; ++i) {
        known({.uid = 0x0C0A0000 + i, .entries = 1, .stuck = 0});
    }
    quietly([] { send_to_network_action(&written); });
    std::string expected = "DALI setup error on device(s):\n";
    for (unsigned i = 1; i <= 46; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, " %08X\n", 0x0C0A0000 + i);
        expected += line;
    }
    expected += " ... and 4 more\n";
    EXPECT_EQ(takeMessage(), expected);
}

TEST_F(DaliParamCheck, ComparingTwoBlocksPrintsTheFirstValueFirst)
{
    const dali_param other = {1, 200, 11, 150, 100, 0x74};
    EXPECT_EQ(quietly([&] { return checkDaliParam(&other, &written); }), -1);
    EXPECT_EQ(printed(), "  ERR level min 11 - 10\n  ERR fade time rate 116 - 115\n");
    EXPECT_EQ(quietly([&] { return checkDaliParam(&written, &written); }), 0);
    // physMin is not compared.
    const dali_param physOnly = {0, 200, 10, 150, 100, 0x73};
    EXPECT_EQ(quietly([&] { return checkDaliParam(&physOnly, &written); }), 0);
    EXPECT_EQ(printed(), "");
}

}  // namespace
