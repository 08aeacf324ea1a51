// Detached worker threads for background jobs. The worker takes part in the
// virtual clock from the moment it is created until its body returns.
#pragma once

// Starts body(arg) on a new detached thread; 0 on success, -1 when the thread
// could not be created.
int os_threadStart(void (*body)(void*), void* arg);

// Moves the calling thread into the real-time scheduling class (first in,
// first out) at `priority`, or at the highest priority the resource limit
// RLIMIT_RTPRIO allows when that is lower. Returns the real-time priority the
// thread now runs at; 0 when it keeps the normal class because the system does
// not allow it (after one refusal the process does not ask again). A thread
// that already runs in a real-time class is left as it is.
int os_threadRealtimeEnter(int priority);
// Puts the calling thread back into the class it had before the
// os_threadRealtimeEnter that moved it; nothing when that call moved nothing.
// The pair does not nest.
void os_threadRealtimeLeave();
