// The operating-system time stand-in: the virtual clock's scheduler and the
// real clock.
#include "platform/os_thread.h"
#include "platform/os_time.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kMs = 1000000;  // ticks per millisecond
constexpr uint64_t kFileTime1970 = 116444736000000000ULL;

using Steady = std::chrono::steady_clock;

void spinReal(std::chrono::milliseconds d)
{
    const auto end = Steady::now() + d;
    while (Steady::now() < end) {
    }
}

// Waits (in real time, outside the clock) until the participants that are not
// waiting number `count`, e.g. until a finished worker has given up its place.
bool waitForRunning(int count)
{
    const auto end = Steady::now() + std::chrono::seconds(10);
    while (os_clockParticipantsRunning() != count) {
        if (Steady::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class VirtualClock : public ::testing::Test {
protected:
    void SetUp() override { os_clockUseVirtual(true); }
};

// The tests with more than one thread (the suite name ends in "Threads" so that
// the ThreadSanitizer run of the CI picks them up).
using VirtualClockThreads = VirtualClock;

// Re-joins the clock at the end of a test that left it, even when it fails.
struct LeaveGuard {
    LeaveGuard() { os_clockLeave(); }
    ~LeaveGuard() { os_clockJoin(); }
};

TEST_F(VirtualClock, IsVirtualAndCountsNanoseconds)
{
    EXPECT_TRUE(os_clockIsVirtual());
    EXPECT_EQ(os_counterFrequency(), 1000000000);
    EXPECT_EQ(os_counter(), 0);
}

TEST_F(VirtualClock, SleepsJumpExactlyToTheirDeadline)
{
    const auto realStart = Steady::now();
    os_sleepMs(7);
    EXPECT_EQ(os_counter(), 7 * kMs);
    os_sleepUntil(10 * kMs + 123);
    EXPECT_EQ(os_counter(), 10 * kMs + 123);
    os_spinUntil(20 * kMs);
    EXPECT_EQ(os_counter(), 20 * kMs);
    os_sleepMs(0);
    EXPECT_EQ(os_counter(), 20 * kMs);
    os_sleepUntil(5 * kMs);  // in the past: returns at once, time stays
    os_spinUntil(20 * kMs);
    EXPECT_EQ(os_counter(), 20 * kMs);
    os_sleepMs(3600 * 1000);  // an hour of simulated time
    EXPECT_EQ(os_counter(), 3600 * 1000 * kMs + 20 * kMs);
    EXPECT_LT(Steady::now() - realStart, std::chrono::seconds(5));
}

// The margin of a wait is a real-clock matter: on the virtual clock the wait
// jumps to its deadline whatever the margin, and nobody is measured.
TEST_F(VirtualClock, WaitsJumpToTheirDeadlineWhateverTheMargin)
{
    const int64_t margins[] = {0, 300000, 5 * kMs, -1};
    int64_t deadline = 0;
    for (int64_t margin : margins) {
        deadline += 4 * kMs + 400000;
        os_waitUntil(deadline, margin);
        EXPECT_EQ(os_counter(), deadline);
    }
    os_waitUntil(deadline - kMs, 0);  // in the past: time stays
    EXPECT_EQ(os_counter(), deadline);
    EXPECT_EQ(os_wakeLateness(), 0);
}

TEST_F(VirtualClock, FileTimeIsBasePlusSimulatedTime)
{
    const uint64_t f0 = os_fileTime();
    os_sleepMs(3);
    EXPECT_EQ(os_fileTime(), f0 + 30000);
    os_sleepUntil(3 * kMs + 250);  // 250 ns: two whole 100-ns steps
    EXPECT_EQ(os_fileTime(), f0 + 30002);

    // The base is the real file time when the clock started: a plausible date.
    const auto realNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const uint64_t real = kFileTime1970 + static_cast<uint64_t>(realNs) / 100;
    const uint64_t diff = real > f0 ? real - f0 : f0 - real;
    EXPECT_LT(diff, 600ULL * 10000000ULL);  // within ten minutes
}

TEST_F(VirtualClock, RestartGoesBackToZero)
{
    os_sleepMs(50);
    const uint64_t generation = os_clockGeneration();
    os_clockUseVirtual(true);
    EXPECT_EQ(os_counter(), 0);
    EXPECT_EQ(os_clockGeneration(), generation + 1);
}

struct Log {
    std::mutex m;
    std::vector<std::pair<char, int64_t>> entries;
    std::atomic<int> done{0};
    void add(char who, int64_t at)
    {
        std::lock_guard<std::mutex> lk(m);
        entries.emplace_back(who, at);
    }
};

struct Sleeper {
    Log* log;
    char name;
    unsigned stepMs;
    int count;
};

void sleeperBody(void* p)
{
    auto* s = static_cast<Sleeper*>(p);
    for (int i = 0; i < s->count; ++i) {
        os_sleepMs(s->stepMs);
        s->log->add(s->name, os_counter());
    }
    s->log->done.fetch_add(1);
}

TEST_F(VirtualClockThreads, TwoParticipantsInterleaveInTimeOrder)
{
    Log log;
    Sleeper a{&log, 'A', 7, 7};    // 7, 14, ..., 49
    Sleeper b{&log, 'B', 10, 5};   // 10, 20, ..., 50
    ASSERT_EQ(os_threadStart(sleeperBody, &a), 0);
    ASSERT_EQ(os_threadStart(sleeperBody, &b), 0);
    while (log.done.load() < 2) {
        os_sleepMs(100);
    }
    EXPECT_EQ(os_counter(), 100 * kMs);  // both ended before the first wake-up

    std::vector<std::pair<char, int64_t>> expected;
    for (int i = 1; i <= 7; ++i) {
        expected.emplace_back('A', 7 * i * kMs);
    }
    for (int i = 1; i <= 5; ++i) {
        expected.emplace_back('B', 10 * i * kMs);
    }
    std::sort(expected.begin(), expected.end(),
              [](const auto& x, const auto& y) { return x.second < y.second; });
    std::lock_guard<std::mutex> lk(log.m);
    EXPECT_EQ(log.entries, expected);
    ASSERT_TRUE(waitForRunning(1));
}

TEST_F(VirtualClockThreads, ManyStepsRunFastAndInOrder)
{
    Log log;
    Sleeper a{&log, 'A', 3, 400};
    Sleeper b{&log, 'B', 5, 240};
    const auto realStart = Steady::now();
    ASSERT_EQ(os_threadStart(sleeperBody, &a), 0);
    ASSERT_EQ(os_threadStart(sleeperBody, &b), 0);
    while (log.done.load() < 2) {
        os_sleepMs(1);
    }
    EXPECT_LT(Steady::now() - realStart, std::chrono::seconds(20));
    std::lock_guard<std::mutex> lk(log.m);
    ASSERT_EQ(log.entries.size(), 640u);
    for (size_t i = 1; i < log.entries.size(); ++i) {
        EXPECT_LE(log.entries[i - 1].second, log.entries[i].second) << i;
    }
    EXPECT_EQ(log.entries.back().second, 1200 * kMs);
    ASSERT_TRUE(waitForRunning(1));
}

struct Busy {
    std::atomic<bool> busyDone{false};
    std::atomic<int64_t> seenWhileBusy{-1};
    std::atomic<int64_t> wokeAt{-1};
};

void busyBody(void* p)
{
    auto* b = static_cast<Busy*>(p);
    spinReal(std::chrono::milliseconds(10));  // busy outside the clock
    b->seenWhileBusy = os_counter();
    b->busyDone = true;
    os_sleepMs(10);
    b->wokeAt = os_counter();
}

TEST_F(VirtualClockThreads, WorkerHoldsBackMainSleepUntilItSleepsItself)
{
    Busy b;
    ASSERT_EQ(os_threadStart(busyBody, &b), 0);
    os_sleepMs(5);  // may not return before the worker waits too
    EXPECT_TRUE(b.busyDone.load());
    EXPECT_EQ(b.seenWhileBusy.load(), 0);
    EXPECT_EQ(os_counter(), 5 * kMs);
    os_sleepMs(20);
    EXPECT_EQ(b.wokeAt.load(), 10 * kMs);
    EXPECT_EQ(os_counter(), 25 * kMs);
    ASSERT_TRUE(waitForRunning(1));
}

TEST_F(VirtualClockThreads, MainHoldsBackWorkerUntilItSleeps)
{
    std::atomic<int64_t> wokeAt{-1};
    ASSERT_EQ(os_threadStart(
                  [](void* p) {
                      os_sleepMs(5);
                      static_cast<std::atomic<int64_t>*>(p)->store(os_counter());
                  },
                  &wokeAt),
              0);
    spinReal(std::chrono::milliseconds(10));
    EXPECT_EQ(os_counter(), 0);
    EXPECT_EQ(wokeAt.load(), -1);
    os_sleepMs(10);
    EXPECT_EQ(wokeAt.load(), 5 * kMs);
    EXPECT_EQ(os_counter(), 10 * kMs);
    ASSERT_TRUE(waitForRunning(1));
}

TEST_F(VirtualClockThreads, NonParticipantWaiterDoesNotHoldBackButWaits)
{
    std::atomic<bool> aboutToSleep{false};
    std::atomic<int64_t> wokeAt{-1};
    std::thread t([&] {
        aboutToSleep = true;
        os_sleepMs(5);
        wokeAt = os_counter();
    });
    while (!aboutToSleep.load()) {
        std::this_thread::yield();
    }
    spinReal(std::chrono::milliseconds(10));
    // The main thread runs: the non-participant's sleep cannot move the clock.
    EXPECT_EQ(os_counter(), 0);
    EXPECT_EQ(wokeAt.load(), -1);
    const uint64_t safetyNetBefore = os_clockSafetyNetAdvances();
    os_sleepMs(20);  // the clock passes 5 on its way to 20
    EXPECT_EQ(os_counter(), 20 * kMs);
    t.join();
    EXPECT_GE(wokeAt.load(), 5 * kMs);
    EXPECT_LE(wokeAt.load(), 20 * kMs);
    // Nothing had to wait for the safety net.
    EXPECT_EQ(os_clockSafetyNetAdvances(), safetyNetBefore);
}

TEST_F(VirtualClockThreads, NonParticipantAdvancesTheClockWhenNobodyRuns)
{
    LeaveGuard left;
    std::atomic<int64_t> wokeAt{-1};
    std::thread t([&] {
        os_sleepMs(30);
        wokeAt = os_counter();
    });
    t.join();
    EXPECT_EQ(wokeAt.load(), 30 * kMs);
}

TEST_F(VirtualClockThreads, LeftThreadDoesNotHoldBackWorkersAndItsOwnSleepsStillCount)
{
    std::vector<int64_t> times;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    struct Ctx {
        std::vector<int64_t>* times;
        std::mutex* m;
        std::condition_variable* cv;
        bool* done;
    } ctx{&times, &m, &cv, &done};
    {
        LeaveGuard left;
        ASSERT_EQ(os_threadStart(
                      [](void* p) {
                          auto* c = static_cast<Ctx*>(p);
                          for (int i = 0; i < 3; ++i) {
                              os_sleepMs(10);
                              std::lock_guard<std::mutex> lk(*c->m);
                              c->times->push_back(os_counter());
                          }
                          std::lock_guard<std::mutex> lk(*c->m);
                          *c->done = true;
                          c->cv->notify_all();
                      },
                      &ctx),
                  0);
        // The main thread blocks outside the clock (as a toolkit main loop
        // would); having left, it does not hold the worker back.
        std::unique_lock<std::mutex> lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return done; }));
        EXPECT_EQ(times, (std::vector<int64_t>{10 * kMs, 20 * kMs, 30 * kMs}));
        lk.unlock();
        ASSERT_TRUE(waitForRunning(0));
        os_sleepMs(5);  // its own waits still advance the clock
        EXPECT_EQ(os_counter(), 35 * kMs);
    }
    // Joined again: it holds the clock back once more.
    EXPECT_EQ(os_clockParticipantsRunning(), 1);
}

TEST_F(VirtualClock, LeaveAndJoinAreIdempotent)
{
    const int running = os_clockParticipantsRunning();
    os_clockJoin();
    EXPECT_EQ(os_clockParticipantsRunning(), running);
    os_clockLeave();
    os_clockLeave();
    EXPECT_EQ(os_clockParticipantsRunning(), running - 1);
    os_clockJoin();
    EXPECT_EQ(os_clockParticipantsRunning(), running);
}

TEST_F(VirtualClockThreads, SafetyNetAdvancesWhenAParticipantIsBlockedOutsideTheClock)
{
    std::atomic<int64_t> wokeAt{-1};
    const auto realStart = Steady::now();
    std::thread t([&] {
        os_sleepMs(5);
        wokeAt = os_counter();
    });
    t.join();  // the main thread (a participant) is busy outside the clock
    EXPECT_EQ(wokeAt.load(), 5 * kMs);
    EXPECT_GE(Steady::now() - realStart, std::chrono::milliseconds(45));
}

TEST_F(VirtualClockThreads, WorkerEndingWithPthreadExitGivesUpItsPlace)
{
    ASSERT_EQ(os_threadStart(
                  [](void*) {
                      os_sleepMs(5);
                      pthread_exit(nullptr);
                  },
                  nullptr),
              0);
    os_sleepMs(10);
    EXPECT_EQ(os_counter(), 10 * kMs);
    EXPECT_TRUE(waitForRunning(1));
}

TEST_F(VirtualClockThreads, RestartReleasesWaitingThreads)
{
    std::atomic<bool> woke{false};
    std::thread t([&] {
        os_sleepMs(1000);
        woke = true;
    });
    // The main thread runs, so the waiter cannot move the clock; a restart
    // lets it go.
    spinReal(std::chrono::milliseconds(5));
    os_clockUseVirtual(true);
    t.join();
    EXPECT_TRUE(woke.load());
}

// Real-clock tests put back the clock they found, for the tests after them.
class RealClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        wasVirtual = os_clockIsVirtual();
        os_clockUseVirtual(false);
    }
    void TearDown() override { os_clockUseVirtual(wasVirtual); }
    bool wasVirtual = false;
};

using RealClockThreads = RealClock;

TEST_F(RealClock, CountsSteadyTimeAndSleepsForReal)
{
    EXPECT_FALSE(os_clockIsVirtual());
    EXPECT_EQ(os_counterFrequency(), 1000000000);

    const int64_t c0 = os_counter();
    const auto r0 = Steady::now();
    os_sleepMs(20);
    const int64_t c1 = os_counter();
    EXPECT_GE(Steady::now() - r0, std::chrono::milliseconds(20));
    EXPECT_GE(c1 - c0, 20 * kMs);

    os_sleepUntil(os_counter() + 10 * kMs);
    EXPECT_GE(os_counter() - c1, 10 * kMs);

    // A spin turn returns at once on the real clock.
    const auto r1 = Steady::now();
    os_spinUntil(os_counter() + 10000 * kMs);
    EXPECT_LT(Steady::now() - r1, std::chrono::seconds(1));

    const auto realNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const uint64_t expected = kFileTime1970 + static_cast<uint64_t>(realNs) / 100;
    const uint64_t ft = os_fileTime();
    const uint64_t diff = ft > expected ? ft - expected : expected - ft;
    EXPECT_LT(diff, 10000000ULL);  // within a second
}

// A wait never ends before its deadline, whether its margin is short, longer
// than the wait itself, or the deadline has already passed.
TEST_F(RealClock, WaitsEndAtTheirDeadlineNotBefore)
{
    const struct {
        int64_t wait;
        int64_t margin;
    } cases[] = {{2 * kMs, 0}, {2 * kMs, 300000}, {300000, kMs}, {-kMs, 100000}, {10 * kMs, 200000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        const int64_t deadline = os_counter() + c.wait;
        os_waitUntil(deadline, c.margin);
        EXPECT_GE(os_counter(), deadline);
    }
}

TEST_F(RealClock, WakeLatenessIsMeasuredOnceAndKept)
{
    const int64_t first = os_wakeLateness();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 1000 * kMs);
    EXPECT_EQ(os_wakeLateness(), first);
}

TEST_F(RealClockThreads, WorkersRunWithoutTheScheduler)
{
    std::atomic<bool> ran{false};
    ASSERT_EQ(os_threadStart(
                  [](void* p) {
                      os_sleepMs(1);
                      static_cast<std::atomic<bool>*>(p)->store(true);
                  },
                  &ran),
              0);
    const auto end = Steady::now() + std::chrono::seconds(10);
    while (!ran.load() && Steady::now() < end) {
        os_sleepMs(1);
    }
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(waitForRunning(1));
}

}  // namespace
