// Every command's parse function is in the receiver's table from the program's
// start: an answer heard before its command ever ran (a setup answer during a
// discovery that runs first) is taken all the same.
#include <cstdio>
#include <cstdlib>

#include "answer_feed.h"
#include "dali/app_dali.h"

namespace {

using namespace device_line;

constexpr uint32_t SRC = 0x00ABCDEF;

struct EarlyAnswer {
    const char* name;
    std::vector<uint8_t> payload;
    bool (*taken)();
};

const EarlyAnswer earlyAnswers[] = {
    {"setup", {1, 14, 2, 0x2C, 0x01}, [] { return getDevUID(SRC) && getDevUID(SRC)->addr == 300; }},
    {"mute", {2, 0}, [] { return discovery_mute_rec == SRC; }},
    {"identify", {3, 0x20, 0}, [] { return identify_rec == SRC; }},
    {"UID assignment", {3, 0x11, 0}, [] { return uidAnswUID == SRC; }},
    {"DALI status", {3, 0x30, 3, 3, 0, 4}, [] { return dali_rec == SRC && getDevUID(SRC)->daliCount == 4; }},
};

// Feeds each answer to the receiver in this process; exits 0 when every one
// was taken, else 1 after naming those that were not.
[[noreturn]] void feedEachAndExit()
{
    bool ok = true;
    for (const EarlyAnswer& a : earlyAnswers) {
        const std::vector<uint8_t> bytes = wire(UID_ALL, SRC, a.payload);
        packet_receive(bytes.data(), static_cast<int>(bytes.size()));
        if (!a.taken()) {
            std::fprintf(stderr, "not taken: %s answer\n", a.name);
            ok = false;
        }
    }
    std::exit(ok ? 0 : 1);
}

TEST(InstalledParsers, AnswerHeardBeforeItsCommandRanIsTaken)
{
    // In a fresh process, where no command and no other test has run.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(feedEachAndExit(), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// A test may put its own function in a route's way; restoring puts the
// module's own parser back.
TEST(InstalledParsers, RestoringPutsTheModulesParserBack)
{
    packet_setParser(ROUTE_SETUP, nullptr);
    dev_removeAll();
    const std::vector<uint8_t> bytes = wire(UID_ALL, SRC, {1, 14, 2, 0x2C, 0x01});
    testing::internal::CaptureStdout();
    packet_receive(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(getDevUID(SRC), nullptr);
    packet_restoreParsers();
    packet_receive(bytes.data(), static_cast<int>(bytes.size()));
    testing::internal::GetCapturedStdout();
    ASSERT_NE(getDevUID(SRC), nullptr);
    EXPECT_EQ(getDevUID(SRC)->addr, 300);
    dev_removeAll();
}

}  // namespace
