#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "jobs/gui_state.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "support/captured_output.h"

namespace {

// What the window's timer would see next: type and text of the pending message.
struct Pending {
    int type;
    std::string text;
};

Pending pending()
{
    char text[2 * MESSAGE_SIZE];
    int type = gui_state_takeMessage(text, sizeof text);
    return {type, type == MSG_NONE ? std::string() : std::string(text)};
}

void drainMailbox()
{
    while (pending().type != MSG_NONE) {
        gui_state_messageShown();
    }
}

// Polls a condition that another thread makes true; false after a generous
// bound, so a broken post fails the test instead of hanging it.
template <class Pred>
bool eventually(Pred pred)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// This thread plays the window's thread: it leaves the virtual clock as a
// toolkit loop does, so that posting workers' waits can advance it.
class JobReportingThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        os_clockLeave();
        gui_state_clearGuiThread();
        drainMailbox();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        gui_state_clearGuiThread();
        drainMailbox();
        lockComponents = 0;
        os_clockJoin();
    }
};

TEST(JobReportingStartup, StateHoldsItsStartValuesBeforeAnyWindow)
{
    // In a fresh process, whatever other tests in this program did before.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto check = [] {
        char text[MESSAGE_SIZE];
        int type = gui_state_takeMessage(text, sizeof text);
        std::fprintf(stderr, "window %p lock %d progress %d/%d device %d dali %d mailbox %d\n",
                     static_cast<void*>(window), lockComponents.load(), pStatusSt.load(), pStatusTop.load(),
                     selected_dev.load(), selectedDali.load(), type);
        bool ok = window == nullptr && lockComponents == 0 && pStatusSt == 0 && pStatusTop == 100 &&
                  selected_dev == -1 && selectedDali == 0 && type == MSG_NONE;
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(JobReportingThreads, LockBitsAreIndependent)
{
    struct Step {
        void (*op)(int);
        int bits;
        int expected;
    };
    const Step steps[] = {{setLock, LOCK_TRANSFER, 1}, {setLock, LOCK_DISCOVERY, 3},
                          {remLock, LOCK_TRANSFER, 2}, {remLock, LOCK_TRANSFER, 2},
                          {setLock, LOCK_DISCOVERY, 2}, {remLock, LOCK_DISCOVERY, 0}};
    for (const Step& s : steps) {
        s.op(s.bits);
        EXPECT_EQ(lockComponents, s.expected);
    }
}

// The window's thread starts jobs (setLock) while workers end theirs (remLock).
TEST_F(JobReportingThreads, LockBitsFromTwoThreadsAreNeverLost)
{
    constexpr int rounds = 1000000;
    static std::atomic<int> ready{0};
    static std::atomic<int> lost{0};
    ready = 0;
    lost = 0;
    auto toggle = [](int bit) {
        ++ready;
        while (ready < 2) {
        }
        for (int i = 0; i < rounds; ++i) {
            setLock(bit);
            lost += (lockComponents & bit) == 0;
            remLock(bit);
            lost += (lockComponents & bit) != 0;
        }
    };
    std::thread worker(toggle, LOCK_DISCOVERY);
    toggle(LOCK_TRANSFER);
    worker.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(lockComponents, 0);
}

struct TwoPosts {
    std::atomic<bool> secondStarted{false};
    std::atomic<bool> done{false};
};

TwoPosts twoPosts;  // outlives the detached worker

void postTwo(void* arg)
{
    auto* w = static_cast<TwoPosts*>(arg);
    messageInfo("first");
    w->secondStarted = true;
    messageError("second");
    w->done = true;
}

TEST_F(JobReportingThreads, WorkerSecondPostWaitsUntilTheFirstIsDismissed)
{
    gui_state_setGuiThread();
    TwoPosts& w = twoPosts;
    w.secondStarted = false;
    w.done = false;
    ASSERT_EQ(os_threadStart(postTwo, &w), 0);

    ASSERT_TRUE(eventually([&] { return w.secondStarted.load(); }));
    // Give a post that does not wait every chance to overwrite the slot.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Pending first = pending();
    EXPECT_EQ(first.type, MSG_INFO);
    EXPECT_EQ(first.text, "first");
    EXPECT_FALSE(w.done) << "the second post returned with the first box still open";

    gui_state_messageShown();
    ASSERT_TRUE(eventually([&] { return w.done.load(); }));
    Pending second = pending();
    EXPECT_EQ(second.type, MSG_ERROR);
    EXPECT_EQ(second.text, "second");
}

// Runs body on a thread of its own, which becomes the window's thread when
// body registers it; false when body has not returned within the bound.
bool returnsOnItsOwnThread(void (*body)())
{
    static std::atomic<bool> finished;
    finished = false;
    std::thread t([body] {
        body();
        finished = true;
    });
    bool returned = eventually([] { return finished.load(); });
    if (returned) {
        t.join();
    } else {
        t.detach();
    }
    return returned;
}

TEST_F(JobReportingThreads, PostFromTheWindowThreadWithOnePendingDoesNotBlock)
{
    ASSERT_TRUE(returnsOnItsOwnThread([] {
        gui_state_setGuiThread();
        messageInfo("pending");
        messageError("from a button");  // the window's own timer empties the slot
        messageInfo("and another");
    }));
    gui_state_setGuiThread();
    const Pending expected[] = {{MSG_INFO, "pending"}, {MSG_ERROR, "from a button"}, {MSG_INFO, "and another"}};
    for (const Pending& e : expected) {
        Pending p = pending();
        EXPECT_EQ(p.type, e.type);
        EXPECT_EQ(p.text, e.text);
        gui_state_messageShown();
    }
    EXPECT_EQ(pending().type, MSG_NONE);
}

constexpr int manyPosts = 100;

TEST_F(JobReportingThreads, WindowThreadPostsBeyondTheQueueAreOnlyPrinted)
{
    ASSERT_TRUE(returnsOnItsOwnThread([] {
        gui_state_setGuiThread();
        for (int i = 0; i < manyPosts; ++i) {
            messageInfo(std::to_string(i).c_str());
        }
    }));
    gui_state_setGuiThread();
    int shown = 0;
    for (Pending p = pending(); p.type != MSG_NONE; p = pending()) {
        EXPECT_EQ(p.text, std::to_string(shown)) << "shown out of order";
        ++shown;
        gui_state_messageShown();
    }
    EXPECT_GT(shown, 1);
    EXPECT_LT(shown, manyPosts);
    EXPECT_NE(takeCapturedStdout().find("INFO: 99\n"), std::string::npos);
}

TEST_F(JobReportingThreads, LongTextIsCutTo511Characters)
{
    static const std::string longText(700, 'x');
    ASSERT_TRUE(returnsOnItsOwnThread([] {
        gui_state_setGuiThread();
        messageInfo(longText.c_str());   // into the empty slot
        messageError(longText.c_str());  // queued behind it
    }));
    gui_state_setGuiThread();
    for (int type : {MSG_INFO, MSG_ERROR}) {
        Pending p = pending();
        EXPECT_EQ(p.type, type);
        EXPECT_EQ(p.text, std::string(MESSAGE_SIZE - 1, 'x'));
        gui_state_messageShown();
    }
}

TEST_F(JobReportingThreads, WithoutAWindowPostsDoNotWaitAndTheFirstIsKept)
{
    messageError("first");
    messageError("second");  // nothing would ever empty the slot
    Pending p = pending();
    EXPECT_EQ(p.type, MSG_ERROR);
    EXPECT_EQ(p.text, "first");
}

TEST_F(JobReportingThreads, PostsArePrintedWithTheirKind)
{
    messageInfo("3 devices found.");
    messageError("Unsupported file extension.");
    EXPECT_EQ(takeCapturedStdout(), "INFO: 3 devices found.\n");
    EXPECT_EQ(takeCapturedStderr(), "ERROR: Unsupported file extension.\n");
}

int showsInfo = 0;
int showsError = 0;

void countInfo(const char*) { ++showsInfo; }
void countError(const char*) { ++showsError; }

TEST_F(JobReportingThreads, TimerTickShowsOneMessageWithItsBoxAndEmptiesTheSlot)
{
    showsInfo = showsError = 0;
    messageError("worker error");  // posted before the window exists
    ASSERT_TRUE(returnsOnItsOwnThread([] {
        gui_state_tick(countInfo, countError);
        messageInfo("one");  // the tick registered this thread: no wait
        messageInfo("two");
    }));
    EXPECT_EQ(showsError, 1);
    EXPECT_EQ(showsInfo, 0);

    gui_state_setGuiThread();
    gui_state_tick(countInfo, countError);
    EXPECT_EQ(showsInfo, 1) << "one message per tick";
    gui_state_tick(countInfo, countError);
    EXPECT_EQ(showsInfo, 2);
    EXPECT_EQ(pending().type, MSG_NONE);
}

}  // namespace
