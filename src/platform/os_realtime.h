// The real-time scheduling class for a thread whose timing matters (the
// thread that writes DMX frames), where the system grants it: a resource
// limit on real-time priority (RLIMIT_RTPRIO, e.g. from limits.conf) or the
// capability to raise priorities (CAP_SYS_NICE).
#pragma once

// Moves the calling thread into the real-time class (first in, first out) at
// `priority`, or at the highest priority the resource limit allows when that
// is lower. Returns the real-time priority the thread now runs at; 0 when it
// keeps its normal class because the system does not allow it. A thread that
// already runs in a real-time class is left as it is (the result is then its
// priority).
int os_realtimeEnter(int priority);
// Puts the calling thread back into the class it had before the
// os_realtimeEnter that moved it; nothing when that call moved nothing. The
// pair does not nest.
void os_realtimeLeave();
