// Timing services on the operating-system time of
// platform/os_time.h (real or virtual clock).
//
// Time base: two independent copies of the time-base record, each started at
// its own first reading. The fields are atomics published by `initialized`, and the one-time
// initialisation runs under a small mutex, so that two threads reading a copy
// for the first time at once is not a data race. A copy also starts anew when
// the clock is restarted (os_clockGeneration, tests only) or the fallback seam
// is switched, as a fresh process would.
#include "driver/timer.h"

#include "platform/os_realtime.h"
#include "platform/os_signal.h"
#include "platform/os_time.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

constexpr int64_t kFileTime1970 = 116444736000000000LL;  // 134774 days after 1601-01-01
static_assert(kFileTime1970 == 134774LL * 86400LL * 10000000LL);

struct TimeBase {
    // 0 before the first reading; afterwards the timeline key it belongs to.
    std::atomic<uint64_t> initialized{0};
    std::atomic<int32_t> usePerformanceCounter{0};
    std::atomic<int64_t> offset{0};
    std::atomic<double> frequencyToMicroseconds{0.0};
    std::mutex init;
};

TimeBase timeBase;    // clock_gettime, tim_setTimeout, tim_isTimeout
TimeBase timeBaseUs;  // clock_gettime_us

// The real-time priority the frames ask for: above every normal thread, well
// below the kernel's own interrupt threads.
constexpr int LINE_PRIORITY = 10;
constexpr int64_t MARGIN_MIN_US = 100;
constexpr int64_t MARGIN_MAX_US = 1000;
constexpr int64_t MARGIN_EXTRA_US = 50;

std::atomic<bool> debug{false};
std::atomic<bool> forceFallback{false};
std::atomic<uint64_t> seamChanges{0};

uint64_t timelineKey()
{
    return (os_clockGeneration() << 16) + (seamChanges.load(std::memory_order_acquire) & 0xFFFF) +
           1;
}

int64_t counterFrequency()
{
    return forceFallback.load(std::memory_order_relaxed) ? 0 : os_counterFrequency();
}

int64_t readMicroseconds(TimeBase& b)
{
    const uint64_t key = timelineKey();
    if (b.initialized.load(std::memory_order_acquire) != key) {
        std::lock_guard<std::mutex> lk(b.init);
        if (b.initialized.load(std::memory_order_relaxed) != key) {
            const int64_t frequency = counterFrequency();
            if (frequency > 0) {
                b.usePerformanceCounter.store(1, std::memory_order_relaxed);
                b.offset.store(os_counter(), std::memory_order_relaxed);
                b.frequencyToMicroseconds.store(static_cast<double>(frequency) / 1000000.0,
                                                std::memory_order_relaxed);
            } else {
                b.usePerformanceCounter.store(0, std::memory_order_relaxed);
                b.offset.store(kFileTime1970, std::memory_order_relaxed);
                b.frequencyToMicroseconds.store(10.0, std::memory_order_relaxed);
            }
            b.initialized.store(key, std::memory_order_release);
        }
    }
    const int64_t raw = b.usePerformanceCounter.load(std::memory_order_relaxed)
                            ? os_counter()
                            : static_cast<int64_t>(os_fileTime());
    const double us = static_cast<double>(raw - b.offset.load(std::memory_order_relaxed)) /
                      b.frequencyToMicroseconds.load(std::memory_order_relaxed);
    return static_cast<int64_t>(us);  // truncated toward zero
}

// Milliseconds since time zero, cut to 32 bits (modular).
int32_t nowMs()
{
    const int64_t us = readMicroseconds(timeBase);
    return static_cast<int32_t>((us / 1000000) * 1000 + (us % 1000000) / 1000);
}

// True when OBSCURON_TIMING lists `word`.
bool listsWord(const char* word)
{
    const char* v = std::getenv("OBSCURON_TIMING");
    const std::string list = "," + std::string(v ? v : "") + ",";
    return list.find("," + std::string(word) + ",") != std::string::npos;
}

// The words of OBSCURON_TIMING, read once: the line waits ask on every call.
struct TimingOptions {
    bool report = listsWord("report");
    bool normal = listsWord("normal");
};

const TimingOptions& timingOptions()
{
    static const TimingOptions options;
    return options;
}

int64_t microsecondsToTicks(int64_t us) { return us * os_counterFrequency() / 1000000; }

void reportMargin(int64_t lateness, int64_t margin)
{
    const int64_t perUs = os_counterFrequency() / 1000000;
    std::fprintf(stderr, "Timing: a sleeper wakes %lld us late (median of a series); waits spin their last %lld us\n",
                 static_cast<long long>(lateness / perUs), static_cast<long long>(margin / perUs));
}

void reportClass(int priority)
{
    static std::atomic<bool> reported{false};
    if (!timingOptions().report || reported.exchange(true)) {
        return;
    }
    if (priority > 0) {
        std::fprintf(stderr, "Timing: frames are written at real-time priority %d\n", priority);
    } else {
        std::fprintf(stderr, "Timing: frames are written in the normal scheduling class%s\n",
                     timingOptions().normal ? " (OBSCURON_TIMING=normal)" : " (real-time not allowed)");
    }
}

// The margin from this machine's wake-up lateness, reported when asked.
int64_t measuredMargin()
{
    const int64_t lateness = os_wakeLateness();
    const int64_t margin = std::clamp(2 * lateness + microsecondsToTicks(MARGIN_EXTRA_US),
                                      microsecondsToTicks(MARGIN_MIN_US), microsecondsToTicks(MARGIN_MAX_US));
    if (timingOptions().report) {
        reportMargin(lateness, margin);
    }
    return margin;
}

}  // namespace

int64_t tim_spinMargin()
{
    if (os_clockIsVirtual()) {
        return 0;
    }
    static const int64_t margin = measuredMargin();
    return margin;
}

void tim_lineBegin()
{
    if (os_clockIsVirtual()) {
        return;
    }
    reportClass(timingOptions().normal ? 0 : os_realtimeEnter(LINE_PRIORITY));
}

void tim_lineEnd() { os_realtimeLeave(); }

void mySleep(int ms)
{
    int64_t total = static_cast<int64_t>(ms) + 2;
    if (total < 0) {
        total = 0;
    }
    if (total > UINT_MAX) {
        total = UINT_MAX;
    }
    os_sleepMs(static_cast<unsigned>(total));
}

bool tim_sleepOrStop(int ms)
{
    static const int64_t slice = 50 * os_counterFrequency() / 1000;
    const int64_t deadline = os_counter() + std::max<int64_t>(static_cast<int64_t>(ms) + 2, 0) *
                                                (os_counterFrequency() / 1000);
    for (int64_t now = os_counter(); now < deadline; now = os_counter()) {
        if (os_stopRequested()) {
            return false;
        }
        os_sleepUntil(std::min(deadline, now + slice));
    }
    return !os_stopRequested();
}

void wait_us(int n)
{
    const int64_t margin = tim_spinMargin();  // measured before the wait begins
    const int64_t frequency = os_counterFrequency();
    const int64_t start = os_counter();
    const int64_t target = static_cast<int64_t>(n) * frequency / 10000;
    if (debug.load(std::memory_order_relaxed)) {
        std::printf("\n\n time: cnt   = %llu\n\n", static_cast<unsigned long long>(frequency));
        std::printf(" time: start = %llu\n", static_cast<unsigned long long>(start));
        std::printf(" time: end   = %llu\n", static_cast<unsigned long long>(target));
        std::printf(" time: end1  = %llu\n", static_cast<unsigned long long>(start + target));
    }
    int64_t now = os_counter();
    while (now - start < target) {
        os_waitUntil(start + target, margin);
        now = os_counter();
    }
    if (debug.load(std::memory_order_relaxed)) {
        std::printf(" time: now   = %llu\n", static_cast<unsigned long long>(now));
        debug.store(false, std::memory_order_relaxed);
    }
}

int tim_setTimeout(int ms)
{
    return static_cast<int32_t>(static_cast<uint32_t>(nowMs()) + static_cast<uint32_t>(ms));
}

int tim_isTimeout(int deadline) { return deadline < nowMs() ? 1 : 0; }

int timer::clock_gettime(int /*clockId*/, int32_t* pair)
{
    const int64_t us = readMicroseconds(timeBase);
    pair[0] = static_cast<int32_t>(us / 1000000);
    pair[1] = static_cast<int32_t>(us % 1000000);
    return 0;
}

int64_t clock_gettime_us() { return readMicroseconds(timeBaseUs); }

int64_t getFILETIMEoffset() { return kFileTime1970; }

void tim_testForceFallback(bool on)
{
    forceFallback.store(on, std::memory_order_relaxed);
    seamChanges.fetch_add(1, std::memory_order_release);
}

void tim_testSetDebug(bool on) { debug.store(on, std::memory_order_relaxed); }
