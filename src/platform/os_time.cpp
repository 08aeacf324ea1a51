// Placeholder clock: real time only, single-threaded virtual time. Replaced by
// the full virtual-clock scheduler.
#include "platform/os_time.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

static std::atomic<int> mode{-1};  // -1 undecided, 0 real, 1 virtual
static std::atomic<int64_t> virtualNow{0};

bool os_clockIsVirtual()
{
    int m = mode.load();
    if (m < 0) {
        const char* v = std::getenv("OBSCURON_CLOCK");
        m = (v && std::strcmp(v, "virtual") == 0) ? 1 : 0;
        mode = m;
    }
    return m == 1;
}

void os_clockUseVirtual(bool on)
{
    mode = on ? 1 : 0;
    virtualNow = 0;
}

int64_t os_counterFrequency() { return 1000000000; }

int64_t os_counter()
{
    if (os_clockIsVirtual()) {
        return virtualNow.load();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t os_fileTime()
{
    const uint64_t epoch1970 = 116444736000000000ULL;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return epoch1970 + static_cast<uint64_t>(ns) / 100;
}

void os_sleepUntil(int64_t deadline)
{
    if (os_clockIsVirtual()) {
        int64_t now = virtualNow.load();
        while (now < deadline && !virtualNow.compare_exchange_weak(now, deadline)) {
        }
        return;
    }
    int64_t left = deadline - os_counter();
    if (left > 0) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    }
}

void os_sleepMs(unsigned ms) { os_sleepUntil(os_counter() + static_cast<int64_t>(ms) * 1000000); }

void os_spinUntil(int64_t deadline)
{
    if (os_clockIsVirtual()) {
        os_sleepUntil(deadline);
    }
}

void os_clockLeave() {}
void os_clockJoin() {}
