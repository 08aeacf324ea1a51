// Operating-system time: the real clock and the virtual (simulated) clock.
//
// Ticks are nanoseconds on both clocks (os_counterFrequency() == 1e9).
//
// Real clock: os_counter is the system's CLOCK_MONOTONIC, os_fileTime is
// std::chrono::system_clock as 100-ns steps since 1601, the sleeps really
// sleep, and os_spinUntil returns at once (the busy-waiting caller reads the
// counter again). A sleep until a deadline sleeps on CLOCK_MONOTONIC with the
// deadline as an absolute time (clock_nanosleep), so the time between reading
// the counter and going to sleep is not added to the wait.
//
// Virtual clock: a deterministic discrete-event scheduler.
//  - Simulated time (`now`, in ns) starts at 0 and moves only inside
//    os_sleepMs / os_sleepUntil / os_spinUntil.
//  - A thread that waits registers a Waiter {deadline}. A wait whose deadline
//    has already come returns at once without registering.
//  - `running` counts the participants that are not waiting. Participants are
//    the process's first thread, the threads started by os_threadStart (counted
//    by the creating thread BEFORE pthread_create, so the count never misses
//    them, uncounted when their body returns) and any thread that called
//    os_clockJoin; os_clockLeave takes a thread out.
//  - When running == 0 and somebody waits, the clock jumps to the earliest
//    deadline among the waiters, and every waiter whose deadline has come
//    (ties: all of them) is released. A released participant is counted as
//    running again by the thread that released it, under the same lock, so
//    the clock cannot move on before the woken thread has run and waited again.
//  - Non-participant waiters (a std::thread in a test, the GUI thread after
//    os_clockLeave) do not hold the clock back; their wake-ups take part in the
//    choice of the earliest deadline like any other.
//  - Safety net: a waiter that has waited more than kStallLimit (50 ms) of REAL
//    time while the clock did not move advances it anyway, as if nobody were
//    running. This only fires when a participant is busy outside the clock
//    (blocked on a join, a mutex, a real-time wait of its own, or just
//    computing for that long); it trades determinism for freedom from
//    deadlock in such cases. Code that wants determinism lets its participants
//    wait only through the calls above, or leaves the clock (os_clockLeave)
//    while it blocks on something else.
//  - os_fileTime on the virtual clock is a fixed base (the real file time when
//    the virtual clock started, so local-time-based features still see
//    plausible dates) plus simulated time in 100-ns steps.
//
// All scheduler state is guarded by one mutex with one condition variable;
// `now` and the clock choice are atomics so that os_counter() and
// os_clockIsVirtual() do not need the lock. The state is allocated once and
// never destroyed, so detached workers still running at process exit do not
// touch destroyed objects.
#include "platform/os_time.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int64_t kFrequency = 1000000000;  // ticks (ns) per second
constexpr uint64_t kFileTime1970 = 116444736000000000ULL;
constexpr auto kStallLimit = std::chrono::milliseconds(50);
constexpr int kLatenessSamples = 11;
constexpr int64_t kLatenessSleep = 4000000;  // ns per measured sleep, as long as the line waits

struct Waiter {
    int64_t deadline;
    bool participant;
    bool released = false;
};

struct Clock {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> mode{-1};  // -1 undecided, 0 real, 1 virtual
    std::atomic<int64_t> now{0};
    std::atomic<uint64_t> fileBase{0};
    std::atomic<uint64_t> generation{0};
    std::atomic<uint64_t> safetyNetAdvances{0};
    // Guarded by m:
    int running = 1;  // the process's first thread takes part from the start
    uint64_t advances = 0;  // how often the clock moved or released waiters
    std::vector<Waiter*> waiters;
};

Clock& clk()
{
    static Clock* c = new Clock;  // never destroyed, see above
    return *c;
}

// The process's first thread: the thread that runs static initialisation.
const std::thread::id firstThread = std::this_thread::get_id();

bool isFirstThread()
{
    if (firstThread == std::thread::id()) {
        // Asked during static initialisation, before firstThread was set: on
        // Linux the first thread's id is the process id.
        return static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
    }
    return std::this_thread::get_id() == firstThread;
}

// Per-thread participation: -1 not decided yet, 0 not taking part, 1 taking part.
struct ThreadClock {
    int state = -1;
    ~ThreadClock();
};
thread_local ThreadClock threadClock;

bool isParticipant()
{
    if (threadClock.state < 0) {
        threadClock.state = isFirstThread() ? 1 : 0;
    }
    return threadClock.state == 1;
}

uint64_t realFileTime()
{
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return kFileTime1970 + static_cast<uint64_t>(ns) / 100;
}

int64_t realCounter()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * kFrequency + t.tv_nsec;
}

// Sleeps until the real counter reaches deadline.
void realSleepUntil(int64_t deadline)
{
    const timespec at{static_cast<time_t>(deadline / kFrequency), static_cast<long>(deadline % kFrequency)};
    while (realCounter() < deadline && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

int64_t measureWakeLateness()
{
    int64_t late[kLatenessSamples];
    for (int64_t& l : late) {
        const int64_t deadline = realCounter() + kLatenessSleep;
        realSleepUntil(deadline);
        l = realCounter() - deadline;
    }
    std::nth_element(late, late + kLatenessSamples / 2, late + kLatenessSamples);
    return late[kLatenessSamples / 2];
}

// Releases every waiter whose deadline has come. Lock held.
void releaseDue(Clock& c)
{
    const int64_t now = c.now.load(std::memory_order_relaxed);
    auto due = [&](Waiter* w) {
        if (w->deadline > now) {
            return false;
        }
        w->released = true;
        if (w->participant) {
            ++c.running;
        }
        return true;
    };
    c.waiters.erase(std::remove_if(c.waiters.begin(), c.waiters.end(), due), c.waiters.end());
}

// Moves the clock to the earliest wake-up when no participant runs (or once
// when forced by the safety net) and releases the waiters whose time has come.
// When the released waiters were all non-participants, nobody holds the clock
// back yet, so it moves on to the next wake-up at once. Lock held.
void advance(Clock& c, bool force)
{
    bool moved = false;
    while (!c.waiters.empty() && (force || c.running <= 0)) {
        force = false;
        int64_t earliest = c.waiters.front()->deadline;
        for (Waiter* w : c.waiters) {
            earliest = std::min(earliest, w->deadline);
        }
        if (earliest > c.now.load(std::memory_order_relaxed)) {
            c.now.store(earliest, std::memory_order_release);
        }
        ++c.advances;
        releaseDue(c);
        moved = true;
    }
    if (moved) {
        c.cv.notify_all();
    }
}

// Releases everybody (clock restart or switch to the real clock). Lock held.
void releaseAll(Clock& c)
{
    for (Waiter* w : c.waiters) {
        w->released = true;
        if (w->participant) {
            ++c.running;
        }
    }
    c.waiters.clear();
    ++c.advances;
    c.cv.notify_all();
}

void stopParticipating()
{
    Clock& c = clk();
    std::lock_guard<std::mutex> lk(c.m);
    threadClock.state = 0;
    --c.running;
    advance(c, false);
}

ThreadClock::~ThreadClock()
{
    // A thread that still takes part when it ends (pthread_exit from a worker,
    // or a thread that joined and never left) stops holding back the clock.
    if (state == 1) {
        stopParticipating();
    }
}

// Waits until the virtual clock reaches deadline, or now + span when relative
// (then "now" is read under the lock).
void virtualWait(int64_t value, bool relative)
{
    Clock& c = clk();
    const bool participant = isParticipant();
    std::unique_lock<std::mutex> lk(c.m);
    if (c.mode.load(std::memory_order_relaxed) != 1) {
        return;
    }
    const int64_t deadline = relative ? c.now.load(std::memory_order_relaxed) + value : value;
    if (deadline <= c.now.load(std::memory_order_relaxed)) {
        return;
    }
    Waiter w{deadline, participant};
    c.waiters.push_back(&w);
    if (participant) {
        --c.running;
    }
    advance(c, false);

    uint64_t seen = c.advances;
    auto since = std::chrono::steady_clock::now();
    while (!w.released) {
        c.cv.wait_until(lk, since + kStallLimit);
        if (w.released) {
            break;
        }
        if (c.advances != seen) {
            seen = c.advances;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= kStallLimit) {
            c.safetyNetAdvances.fetch_add(1, std::memory_order_relaxed);
            advance(c, true);  // safety net, see the top of the file
        }
    }
}

}  // namespace

bool os_clockIsVirtual()
{
    Clock& c = clk();
    int m = c.mode.load(std::memory_order_acquire);
    if (m < 0) {
        std::lock_guard<std::mutex> lk(c.m);
        m = c.mode.load(std::memory_order_relaxed);
        if (m < 0) {
            const char* v = std::getenv("OBSCURON_CLOCK");
            m = (v && std::strcmp(v, "virtual") == 0) ? 1 : 0;
            if (m == 1) {
                c.fileBase.store(realFileTime(), std::memory_order_relaxed);
                c.now.store(0, std::memory_order_relaxed);
            }
            c.mode.store(m, std::memory_order_release);
        }
    }
    return m == 1;
}

void os_clockUseVirtual(bool on)
{
    Clock& c = clk();
    std::lock_guard<std::mutex> lk(c.m);
    releaseAll(c);
    c.now.store(0, std::memory_order_relaxed);
    c.fileBase.store(realFileTime(), std::memory_order_relaxed);
    c.generation.fetch_add(1, std::memory_order_relaxed);
    c.mode.store(on ? 1 : 0, std::memory_order_release);
}

int os_clockParticipantsRunning()
{
    Clock& c = clk();
    std::lock_guard<std::mutex> lk(c.m);
    return c.running;
}

uint64_t os_clockGeneration()
{
    os_clockIsVirtual();  // settles the choice, so the generation is stable
    return clk().generation.load(std::memory_order_acquire);
}

uint64_t os_clockSafetyNetAdvances() { return clk().safetyNetAdvances.load(std::memory_order_relaxed); }

int64_t os_counterFrequency() { return kFrequency; }

int64_t os_counter()
{
    if (os_clockIsVirtual()) {
        return clk().now.load(std::memory_order_acquire);
    }
    return realCounter();
}

uint64_t os_fileTime()
{
    if (os_clockIsVirtual()) {
        Clock& c = clk();
        const int64_t now = c.now.load(std::memory_order_acquire);
        return c.fileBase.load(std::memory_order_relaxed) + static_cast<uint64_t>(now / 100);
    }
    return realFileTime();
}

void os_sleepUntil(int64_t deadline)
{
    if (os_clockIsVirtual()) {
        virtualWait(deadline, false);
        return;
    }
    realSleepUntil(deadline);
}

void os_waitUntil(int64_t deadline, int64_t margin)
{
    if (os_clockIsVirtual()) {
        virtualWait(deadline, false);
        return;
    }
    realSleepUntil(deadline - margin);
    while (realCounter() < deadline) {
    }
}

int64_t os_wakeLateness()
{
    if (os_clockIsVirtual()) {
        return 0;
    }
    static const int64_t lateness = measureWakeLateness();
    return lateness;
}

void os_sleepMs(unsigned ms)
{
    const int64_t span = static_cast<int64_t>(ms) * (kFrequency / 1000);
    if (os_clockIsVirtual()) {
        virtualWait(span, true);
        return;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(span));
}

void os_spinUntil(int64_t deadline)
{
    if (os_clockIsVirtual()) {
        virtualWait(deadline, false);
    }
}

void os_clockLeave()
{
    if (isParticipant()) {
        stopParticipating();
    }
}

void os_clockJoin()
{
    if (isParticipant()) {
        return;
    }
    Clock& c = clk();
    std::lock_guard<std::mutex> lk(c.m);
    threadClock.state = 1;
    ++c.running;
}

void os_clockReserveParticipant()
{
    Clock& c = clk();
    std::lock_guard<std::mutex> lk(c.m);
    ++c.running;
}

void os_clockCancelParticipant()
{
    Clock& c = clk();
    std::lock_guard<std::mutex> lk(c.m);
    --c.running;
    advance(c, false);
}

void os_clockAdoptParticipant()
{
    // The creating thread has already counted this thread (reserve).
    threadClock.state = 1;
}

void os_clockEndParticipant()
{
    if (threadClock.state == 1) {
        stopParticipating();
    }
}
