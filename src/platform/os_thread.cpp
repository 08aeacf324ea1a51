// Detached worker threads. Each worker takes part in the virtual clock (see
// os_time.cpp): its place is counted before pthread_create, so the clock can
// never move on in the instant between creation and the worker's first call,
// and it is given up when the body returns. A body that ends with pthread_exit
// gives it up through the thread-local state in os_time.cpp.
#include "platform/os_thread.h"

#include "platform/os_time.h"

#include <atomic>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {
struct Start {
    void (*body)(void*);
    void* arg;
};
}  // namespace

// Set once the system has refused the real-time class.
static std::atomic<bool> realtimeRefused{false};

// The class os_threadRealtimeEnter moved the calling thread out of.
namespace {
struct SavedClass {
    bool moved = false;
    int policy = SCHED_OTHER;
    sched_param param{};
};
}  // namespace
static thread_local SavedClass savedClass;

static bool isRealtime(int policy) { return policy == SCHED_FIFO || policy == SCHED_RR; }

// The priority the resource limit lets an unprivileged thread take, or
// `wanted` when the limit allows more.
static int limitedPriority(int wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= static_cast<rlim_t>(wanted)) {
        return wanted;
    }
    return static_cast<int>(limit.rlim_cur);
}

static bool setFifo(int priority)
{
    sched_param p{};
    p.sched_priority = priority;
    return priority > 0 && pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

int os_threadRealtimeEnter(int priority)
{
    if (realtimeRefused.load(std::memory_order_relaxed)) {
        return 0;
    }
    SavedClass old;
    if (pthread_getschedparam(pthread_self(), &old.policy, &old.param) != 0) {
        return 0;
    }
    if (isRealtime(old.policy)) {
        return old.param.sched_priority;
    }
    // A privileged thread may take any priority; otherwise the limit decides.
    int got = priority;
    if (!setFifo(got)) {
        got = limitedPriority(priority);
        if (got == priority || !setFifo(got)) {
            realtimeRefused.store(true, std::memory_order_relaxed);
            return 0;
        }
    }
    old.moved = true;
    savedClass = old;
    return got;
}

void os_threadRealtimeLeave()
{
    if (savedClass.moved) {
        pthread_setschedparam(pthread_self(), savedClass.policy, &savedClass.param);
        savedClass.moved = false;
    }
}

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
