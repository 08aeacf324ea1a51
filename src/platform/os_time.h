// Operating-system time for the timing services: a monotonic high-resolution
// counter with its frequency, the wall clock as a file time (100-nanosecond
// steps since 1601-01-01), and a millisecond sleep that yields the processor.
//
// Two clocks stand behind these calls:
//  - real (the default): the counter is the system's monotonic clock and the
//    sleeps really wait;
//  - virtual (environment OBSCURON_CLOCK=virtual, or os_clockUseVirtual):
//    simulated time that moves only when every thread taking part in it waits
//    in one of the calls below, and then jumps straight to the earliest wake-up.
//    A run of thousands of DMX frames finishes in seconds while what is sent,
//    in which order and at which simulated times stays as in real time.
//
// Threads taking part in the virtual clock: the process's first thread and the
// workers started with os_threadStart. A thread that runs something else for a
// long time (a toolkit main loop) leaves with os_clockLeave so that the others
// are not held back by it; its own waits still advance the clock.
#pragma once

#include <cstdint>

// Ticks of os_counter per second.
int64_t os_counterFrequency();
// Monotonic counter, in ticks.
int64_t os_counter();
// Wall clock: 100-nanosecond steps since 1601-01-01 00:00:00 UTC.
uint64_t os_fileTime();
// Sleeps ms milliseconds, yielding the processor.
void os_sleepMs(unsigned ms);
// One turn of a busy wait that ends when os_counter() reaches deadline. On the
// real clock it returns at once (the caller reads the counter again); on the
// virtual clock it advances simulated time to the deadline.
void os_spinUntil(int64_t deadline);
// Waits until os_counter() reaches deadline (sleeping, not spinning).
void os_sleepUntil(int64_t deadline);
// Waits until os_counter() reaches deadline and returns close to it: on the
// real clock it sleeps on the absolute monotonic deadline until `margin` ticks
// before it, then spins the rest; on the virtual clock it advances simulated
// time to the deadline, as os_spinUntil does.
void os_waitUntil(int64_t deadline, int64_t margin);
// How late this machine wakes a thread that sleeps on a monotonic deadline, in
// ticks: the median of a short series of sleeps (eleven of 4 ms, about 45 ms),
// measured at the first call on the real clock and kept. 0 on the virtual
// clock.
int64_t os_wakeLateness();

// Which clock is in force. The first call of any function above chooses it
// from OBSCURON_CLOCK unless os_clockUseVirtual was called before.
bool os_clockIsVirtual();
// Chooses the clock explicitly (tests); a virtual clock restarts at tick 0.
// Threads waiting on the virtual clock at that moment are released.
void os_clockUseVirtual(bool on);
// The calling thread stops (or starts again) holding back the virtual clock.
// Safety net: a waiter that has seen the virtual clock stand still for about
// 50 ms of real time advances it anyway (a participant blocked outside the
// clock, e.g. on a join, would otherwise hold it back for ever).
void os_clockLeave();
void os_clockJoin();

// Counts the restarts of the clock (each os_clockUseVirtual call). A time base
// taken before a restart belongs to another timeline; the timer module starts
// its time bases anew when this changes.
uint64_t os_clockGeneration();

// Counts how often the safety net moved the virtual clock since the process
// started (tests: a run that should be deterministic never needs it).
uint64_t os_clockSafetyNetAdvances();

// How many participants are running, that is, not waiting in one of the calls
// above (tests: lets a test see that a worker has ended and given up its place).
int os_clockParticipantsRunning();

// For os_threadStart only. The creating thread reserves the new thread's place
// among the participants before pthread_create (and cancels it when creation
// fails); the new thread adopts it first thing and ends it when its body
// returns.
void os_clockReserveParticipant();
void os_clockCancelParticipant();
void os_clockAdoptParticipant();
void os_clockEndParticipant();
