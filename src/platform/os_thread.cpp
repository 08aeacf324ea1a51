// Detached worker threads. Each worker takes part in the virtual clock (see
// os_time.cpp): its place is counted before pthread_create, so the clock can
// never move on in the instant between creation and the worker's first call,
// and it is given up when the body returns. A body that ends with pthread_exit
// gives it up through the thread-local state in os_time.cpp.
#include "platform/os_thread.h"

#include "platform/os_time.h"

#include <pthread.h>

namespace {
struct Start {
    void (*body)(void*);
    void* arg;
};
}  // namespace

static void* run(void* p)
{
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    os_clockAdoptParticipant();
    s.body(s.arg);
    os_clockEndParticipant();
    return nullptr;
}

int os_threadStart(void (*body)(void*), void* arg)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return -1;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    auto* s = new Start{body, arg};
    os_clockReserveParticipant();
    int rc = pthread_create(&t, &attr, run, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        os_clockCancelParticipant();
        delete s;
        return -1;
    }
    return 0;
}
