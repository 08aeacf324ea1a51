// Detached worker threads for background jobs. The worker takes part in the
// virtual clock from the moment it is created until its body returns.
#pragma once

// Starts body(arg) on a new detached thread; 0 on success, -1 when the thread
// could not be created.
int os_threadStart(void (*body)(void*), void* arg);
