// Timing services on the virtual clock, plus a few real-time checks.
#include "driver/timer.h"

#include "platform/os_realtime.h"
#include "platform/os_signal.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>

namespace {

constexpr int64_t kMs = 1000000;  // virtual ticks per millisecond
constexpr int64_t kFileTime1970 = 116444736000000000LL;

class Timer : public ::testing::Test {
protected:
    void SetUp() override
    {
        os_clockUseVirtual(true);  // restarts at 0; the time bases start anew
        tim_testForceFallback(false);
    }
    void TearDown() override
    {
        tim_testForceFallback(false);
        tim_testSetDebug(false);
    }
};

// Tests with more than one thread (picked up by the ThreadSanitizer run).
using TimerThreads = Timer;

TEST_F(Timer, MySleepAddsTwoMilliseconds)
{
    mySleep(0);
    EXPECT_EQ(os_counter(), 2 * kMs);
    mySleep(15);
    EXPECT_EQ(os_counter(), 19 * kMs);
    mySleep(1000);
    EXPECT_EQ(os_counter(), 1021 * kMs);
    mySleep(-2);  // ms + 2 = 0
    EXPECT_EQ(os_counter(), 1021 * kMs);
    mySleep(-100);  // negative totals are taken as 0
    EXPECT_EQ(os_counter(), 1021 * kMs);
}

// Sleeping unless stopped: as long as mySleep while no stop is asked for,
// not at all once one is.
TEST_F(Timer, SleepOrStopTakesMySleepsTimeUnlessAStopIsAsked)
{
    const struct {
        bool stop;
        int ms;
        int64_t slept;
        bool whole;
    } cases[] = {{false, 0, 2 * kMs, true}, {false, 15, 17 * kMs, true}, {false, 1000, 1002 * kMs, true},
                 {false, -100, 0, true},    {true, 1000, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        os_signalReset();
        if (c.stop) {
            os_stopRequest();
        }
        const int64_t start = os_counter();
        EXPECT_EQ(tim_sleepOrStop(c.ms), c.whole);
        EXPECT_EQ(os_counter() - start, c.slept);
    }
    os_signalReset();
}

TEST_F(Timer, WaitUsZeroAndNegativeReturnAtOnce)
{
    os_sleepMs(1);
    wait_us(0);
    EXPECT_EQ(os_counter(), 1 * kMs);
    wait_us(-1);
    wait_us(INT_MIN);
    EXPECT_EQ(os_counter(), 1 * kMs);
}

TEST_F(Timer, WaitUsCountsHundredMicrosecondUnits)
{
    wait_us(44);
    EXPECT_EQ(os_counter(), 4400000);
    wait_us(5);
    EXPECT_EQ(os_counter(), 4900000);
    wait_us(10);
    EXPECT_EQ(os_counter(), 5900000);
    wait_us(100);
    EXPECT_EQ(os_counter(), 15900000);
}

TEST_F(TimerThreads, WaitUsOnAWorkerLetsTheClockJump)
{
    std::atomic<int64_t> doneAt{-1};
    ASSERT_EQ(os_threadStart(
                  [](void* p) {
                      wait_us(44);
                      static_cast<std::atomic<int64_t>*>(p)->store(os_counter());
                  },
                  &doneAt),
              0);
    os_sleepMs(10);
    EXPECT_EQ(doneAt.load(), 4400000);
    EXPECT_EQ(os_counter(), 10 * kMs);
}

TEST_F(Timer, DebugTracePrintsOnceThenSwitchesOff)
{
    os_sleepUntil(1234);
    tim_testSetDebug(true);
    testing::internal::CaptureStdout();
    wait_us(10);
    wait_us(10);  // debug was switched off by the first
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "\n\n time: cnt   = 1000000000\n\n"
              " time: start = 1234\n"
              " time: end   = 1000000\n"
              " time: end1  = 1001234\n"
              " time: now   = 1001234\n");
    EXPECT_EQ(os_counter(), 1234 + 2 * kMs);
}

TEST_F(Timer, ZeroTimeoutIsNotPassedUntilTheMillisecondMoves)
{
    os_sleepUntil(3 * kMs + 400000);  // the time base starts here, at its first use
    const int d = tim_setTimeout(0);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(tim_isTimeout(d), 0);
    os_sleepUntil(os_counter() + 999999);
    EXPECT_EQ(tim_isTimeout(d), 0);
    os_sleepUntil(os_counter() + 1);
    EXPECT_EQ(tim_isTimeout(d), 1);
}

TEST_F(Timer, DeadlineEqualToNowHasNotPassed)
{
    const int d = tim_setTimeout(100);
    EXPECT_EQ(d, 100);
    os_sleepMs(100);
    EXPECT_EQ(tim_isTimeout(d), 0);
    os_sleepMs(1);
    EXPECT_EQ(tim_isTimeout(d), 1);
}

TEST_F(Timer, ClockGettimeGivesSecondsAndMicroseconds)
{
    int32_t pair[2] = {-1, -1};
    EXPECT_EQ(timer::clock_gettime(0, pair), 0);  // first use: time zero
    EXPECT_EQ(pair[0], 0);
    EXPECT_EQ(pair[1], 0);
    os_sleepUntil(2500750999LL);
    EXPECT_EQ(timer::clock_gettime(12345, pair), 0);
    EXPECT_EQ(pair[0], 2);
    EXPECT_EQ(pair[1], 500750);  // microseconds, not nanoseconds
    EXPECT_EQ(tim_setTimeout(0), 2500);
}

TEST_F(Timer, TheTwoTimeBasesStartAtTheirOwnFirstUse)
{
    EXPECT_EQ(tim_setTimeout(0), 0);  // first copy starts at 0
    os_sleepMs(7);
    EXPECT_EQ(clock_gettime_us(), 0);  // second copy starts now, at 7 ms
    os_sleepUntil(os_counter() + 3 * kMs + 999);
    EXPECT_EQ(clock_gettime_us(), 3000);
    int32_t pair[2];
    timer::clock_gettime(0, pair);
    EXPECT_EQ(pair[0], 0);
    EXPECT_EQ(pair[1], 10000);
}

TEST_F(TimerThreads, FirstUseFromTwoThreadsAtOnce)
{
    std::atomic<int> ready{0};
    int64_t us[2] = {-1, -1};
    int ms[2] = {-1, -1};
    auto body = [&](int i) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        us[i] = clock_gettime_us();
        ms[i] = tim_setTimeout(0);
    };
    os_sleepMs(5);
    std::thread a(body, 0);
    std::thread b(body, 1);
    a.join();
    b.join();
    // The main thread ran all along, so the clock stood still at 5 ms.
    EXPECT_EQ(us[0], 0);
    EXPECT_EQ(us[1], 0);
    EXPECT_EQ(ms[0], 0);
    EXPECT_EQ(ms[1], 0);
}

TEST_F(Timer, FiletimeOffsetIs1970)
{
    EXPECT_EQ(getFILETIMEoffset(), kFileTime1970);
    EXPECT_EQ(getFILETIMEoffset(), 134774LL * 86400 * 10000000);
}

TEST_F(Timer, FallbackCountsFromTheFileTimeSince1970)
{
    tim_testForceFallback(true);
    const int64_t ft = static_cast<int64_t>(os_fileTime());
    EXPECT_EQ(clock_gettime_us(),
              static_cast<int64_t>(static_cast<double>(ft - kFileTime1970) / 10.0));
    int32_t pair[2];
    timer::clock_gettime(0, pair);
    // The virtual file time starts at the real one: a plausible date.
    EXPECT_LT(std::llabs(static_cast<long long>(pair[0]) - static_cast<long long>(std::time(nullptr))),
              600);
    os_sleepMs(1500);
    int32_t later[2];
    timer::clock_gettime(0, later);
    EXPECT_EQ(static_cast<int64_t>(later[0]) * 1000000 + later[1] -
                  (static_cast<int64_t>(pair[0]) * 1000000 + pair[1]),
              1500000);
}

TEST_F(Timer, FallbackMillisecondCountWrapsAndADeadlineJustBeforeTheWrapHasPassed)
{
    tim_testForceFallback(true);
    // Move the simulated clock (up to ~50 days, instantly) to the middle of the
    // millisecond whose 32-bit count is INT32_MAX - 4.
    const int64_t since1970 = static_cast<int64_t>(os_fileTime()) - kFileTime1970;  // 100 ns
    const int64_t msNow = since1970 / 10000;
    const int64_t wanted = INT32_MAX - 4;
    int64_t delta = (wanted - msNow) % (int64_t{1} << 32);
    if (delta < 0) {
        delta += int64_t{1} << 32;
    }
    if (delta < 2) {
        delta += int64_t{1} << 32;
    }
    const int64_t target = (msNow + delta) * 10000 + 5000;
    os_sleepUntil(os_counter() + (target - since1970) * 100);

    EXPECT_EQ(tim_setTimeout(0), INT32_MAX - 4);
    const int before = tim_setTimeout(2);
    EXPECT_EQ(before, INT32_MAX - 2);
    EXPECT_EQ(tim_isTimeout(before), 0);

    const int across = tim_setTimeout(10);  // wraps past INT32_MAX
    EXPECT_EQ(across, INT32_MIN + 5);
    EXPECT_EQ(tim_isTimeout(across), 1);  // "passed" at once

    os_sleepMs(10);  // now the count itself has wrapped
    EXPECT_EQ(tim_setTimeout(0), INT32_MIN + 5);
}

TEST_F(Timer, LeavingTheFallbackStartsTheCounterBaseAnew)
{
    tim_testForceFallback(true);
    EXPECT_GT(clock_gettime_us(), int64_t{1000000000} * 1000000);  // well past 2001
    tim_testForceFallback(false);
    os_sleepMs(3);
    EXPECT_EQ(clock_gettime_us(), 0);
}

// Real-time checks; they put back the clock they found.
class RealTimer : public ::testing::Test {
protected:
    void SetUp() override
    {
        wasVirtual = os_clockIsVirtual();
        os_clockUseVirtual(false);
    }
    void TearDown() override { os_clockUseVirtual(wasVirtual); }
    bool wasVirtual = false;
};

TEST_F(RealTimer, SleepAndBusyWaitTakeTheirTime)
{
    using Steady = std::chrono::steady_clock;
    auto t0 = Steady::now();
    mySleep(10);
    EXPECT_GE(Steady::now() - t0, std::chrono::milliseconds(12));
    t0 = Steady::now();
    wait_us(20);
    EXPECT_GE(Steady::now() - t0, std::chrono::milliseconds(2));
    t0 = Steady::now();
    wait_us(0);
    EXPECT_LT(Steady::now() - t0, std::chrono::milliseconds(100));
}

TEST_F(RealTimer, SpinMarginIsMeasuredOnceWithinItsBounds)
{
    const int64_t margin = tim_spinMargin();
    EXPECT_GE(margin, 100000);   // 0.1 ms
    EXPECT_LE(margin, 1000000);  // 1 ms
    EXPECT_GE(margin, std::min<int64_t>(2 * os_wakeLateness(), 1000000));
    EXPECT_EQ(tim_spinMargin(), margin);
}

TEST_F(Timer, NoSpinMarginOnTheVirtualClock)
{
    EXPECT_EQ(tim_spinMargin(), 0);
}

int policyOf(pthread_t t)
{
    int policy = -1;
    sched_param p{};
    pthread_getschedparam(t, &policy, &p);
    return policy;
}

// The class a frame is written in: real-time on the real clock where this
// system grants it, never on the virtual clock; afterwards the thread is back
// in its normal class.
TEST(LineScope, RealTimeOnlyOnTheRealClockAndOnlyForTheFrame)
{
    const bool wasVirtual = os_clockIsVirtual();
    int granted = 0;
    std::thread([&] {
        granted = os_realtimeEnter(10);
        os_realtimeLeave();
    }).join();
    for (bool virtualClock : {true, false}) {
        SCOPED_TRACE(virtualClock);
        os_clockUseVirtual(virtualClock);
        std::thread([&] {
            tim_lineBegin();
            EXPECT_EQ(policyOf(pthread_self()), !virtualClock && granted > 0 ? SCHED_FIFO : SCHED_OTHER);
            tim_lineEnd();
            EXPECT_EQ(policyOf(pthread_self()), SCHED_OTHER);
        }).join();
    }
    os_clockUseVirtual(wasVirtual);
}

// OBSCURON_TIMING=report prints the measured figures and the class of the
// frames on standard error; "normal" keeps the frames out of the real-time
// class. The program runs on the real clock here.
TEST(TimingReport, ReportsWhatTheProgramMeasuredAndChose)
{
    const struct {
        const char* timing;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"report", {"Timing: a sleeper wakes ", " us late", "waits spin their last ", "Timing: frames are written "}},
        {"report,normal", {"Timing: frames are written in the normal scheduling class (OBSCURON_TIMING=normal)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timing);
        TempDir dir;
        const ProgramRun run = runProgram({"-s", "-a", "3", "-v", "128"},
                                          {{"OBSCURON_CABLE", "sim"},
                                           {"OBSCURON_CLOCK", "real"},
                                           {"OBSCURON_TIMING", c.timing},
                                           {"OBSCURON_LINE_LOG", dir.path() + "/line.log"}});
        EXPECT_EQ(run.status, 0);
        for (const std::string& text : c.expected) {
            EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        }
        if (c.expected.empty()) {
            EXPECT_EQ(run.err.find("Timing:"), std::string::npos) << run.err;
        }
        EXPECT_EQ(splitLines(dir.read("line.log")).size(), 3u);  // the three level frames
    }
}

TEST_F(RealTimer, DeadlinesFollowRealTime)
{
    const int d = tim_setTimeout(20);
    EXPECT_EQ(tim_isTimeout(d), 0);
    mySleep(25);
    EXPECT_EQ(tim_isTimeout(d), 1);
}

}  // namespace
