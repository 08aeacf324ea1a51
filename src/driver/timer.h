// Timing services: a millisecond sleep that yields the
// processor, a busy wait in 100-microsecond units for the line timing, and
// millisecond deadlines on a lazily initialised time base.
#pragma once

#include <cstdint>

// Sleeps ms + 2 milliseconds (mySleep(0) sleeps 2 ms). A negative ms + 2 is
// taken as 0.
void mySleep(int ms);
// Busy-waits n x 100 microseconds (wait_us(10) = 1 ms); n <= 0 returns at once.
void wait_us(int n);
// Deadline ms milliseconds from now on the first time base (32-bit, wraps).
int tim_setTimeout(int ms);
// 1 when the deadline has passed (deadline < now, signed), else 0.
int tim_isTimeout(int deadline);

// clock_gettime would collide with POSIX's, so it lives in namespace timer.
namespace timer {
// pair[0] = seconds, pair[1] = the remainder in MICROseconds, on the first time
// base. The clock id is ignored. Returns 0.
int clock_gettime(int clockId, int32_t* pair);
}  // namespace timer
// Microseconds on the second, independent time base.
int64_t clock_gettime_us();
// The file time (100-ns steps since 1601) of 1970-01-01 00:00:00.000.
int64_t getFILETIMEoffset();

// Test seams (nothing in the system calls them).
// Makes the time bases behave as if there were no high-resolution counter
// (on) or as normal (off); either way both time bases start anew at their next
// reading. Not to be called while other threads read the time bases.
void tim_testForceFallback(bool on);
// Switches the `debug` trace of the next wait_us on.
void tim_testSetDebug(bool on);
