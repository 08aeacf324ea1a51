#include "platform/os_realtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {
// The class os_realtimeEnter moved the calling thread out of.
struct SavedClass {
    bool moved = false;
    int policy = SCHED_OTHER;
    sched_param param{};
};
}  // namespace

static thread_local SavedClass savedClass;

static bool isRealtime(int policy) { return policy == SCHED_FIFO || policy == SCHED_RR; }

// The priority the resource limit lets an unprivileged thread take, or
// `wanted` when the limit allows that much.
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

int os_realtimeEnter(int priority)
{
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
            return 0;
        }
    }
    old.moved = true;
    savedClass = old;
    return got;
}

void os_realtimeLeave()
{
    if (savedClass.moved) {
        pthread_setschedparam(pthread_self(), savedClass.policy, &savedClass.param);
        savedClass.moved = false;
    }
}
