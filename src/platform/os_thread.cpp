#include "platform/os_thread.h"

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
    s.body(s.arg);
    return nullptr;
}

int os_threadStart(void (*body)(void*), void* arg)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    auto* s = new Start{body, arg};
    int rc = pthread_create(&t, &attr, run, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete s;
        return -1;
    }
    return 0;
}
