// Timing services: a millisecond sleep that yields the
// processor, a short exact wait in 100-microsecond units for the line timing,
// and millisecond deadlines on a lazily initialised time base.
//
// The line timing: a wait sleeps on its deadline until a short margin before
// it and spins only that margin, so that it ends on time without keeping a
// core busy; the margin comes from how late this machine wakes a sleeper.
// While a frame is written (tim_lineBegin .. tim_lineEnd) the writing thread
// runs in the real-time scheduling class when the system allows it.
//
// Environment OBSCURON_TIMING, a comma-separated list of:
//   report   print the measured wake-up lateness, the margin and the
//            scheduling class of the frames on standard error;
//   normal   keep the frames in the normal scheduling class.
#pragma once

#include <cstdint>

// Sleeps ms + 2 milliseconds (mySleep(0) sleeps 2 ms). A negative ms + 2 is
// taken as 0.
void mySleep(int ms);
// Sleeps as mySleep(ms) does, unless the job is asked to stop
// (os_stopRequested): then it returns within 50 ms. False when it was cut
// short or a stop is asked for.
bool tim_sleepOrStop(int ms);
// Waits n x 100 microseconds (wait_us(10) = 1 ms); n <= 0 returns at once.
// Sleeps the most of it and spins only its end (see above).
void wait_us(int n);
// The end of each wait_us that is spun rather than slept, in counter ticks:
// twice the machine's wake-up lateness and 50 us more, within 0.1 to 1 ms.
// Measured at the first call on the real clock; 0 on the virtual clock.
int64_t tim_spinMargin();
// From tim_lineBegin to tim_lineEnd the calling thread runs in the real-time
// scheduling class when the system allows it, and silently in its normal
// class otherwise. Nothing on the virtual clock.
void tim_lineBegin();
void tim_lineEnd();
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
