// The real-time class for the thread that writes frames. Each case runs on a
// thread of its own, so that the test program's threads keep their class.
#include "platform/os_realtime.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace {

struct SchedClass {
    int policy = -1;
    int priority = -1;
};

SchedClass current()
{
    SchedClass c;
    sched_param p{};
    pthread_getschedparam(pthread_self(), &c.policy, &p);
    c.priority = p.sched_priority;
    return c;
}

void onOwnThread(const std::function<void()>& body)
{
    std::thread t(body);
    t.join();
}

// Takes CAP_SYS_NICE out of the calling thread's effective set (the other
// threads keep theirs); false when the thread cannot change its capabilities.
bool dropNiceCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// True when a thread may enter the real-time class at all under the present
// limit (a container or a control group may refuse it even to root).
bool realtimeGranted()
{
    bool granted = false;
    onOwnThread([&] {
        sched_param p{};
        p.sched_priority = 1;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    });
    return granted;
}

// Sets the soft limit on real-time priority for the test's duration.
class RtprioLimit {
public:
    explicit RtprioLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_RTPRIO, &saved_);
        rlimit l = saved_;
        l.rlim_cur = soft;
        if (l.rlim_max != RLIM_INFINITY && l.rlim_max < soft) {
            l.rlim_max = soft;  // only a privileged test run may raise it
        }
        ok_ = setrlimit(RLIMIT_RTPRIO, &l) == 0;
    }
    ~RtprioLimit() { setrlimit(RLIMIT_RTPRIO, &saved_); }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

TEST(Realtime, EnterMovesTheThreadWhenAllowedAndLeavePutsItBack)
{
    onOwnThread([] {
        const SchedClass before = current();
        ASSERT_EQ(before.policy, SCHED_OTHER);
        const int got = os_realtimeEnter(10);
        const SchedClass inside = current();
        if (got > 0) {
            EXPECT_LE(got, 10);
            EXPECT_EQ(inside.policy, SCHED_FIFO);
            EXPECT_EQ(inside.priority, got);
        } else {
            EXPECT_EQ(inside.policy, SCHED_OTHER);  // refused: silently unchanged
        }
        os_realtimeLeave();
        EXPECT_EQ(current().policy, before.policy);
        EXPECT_EQ(current().priority, before.priority);
        os_realtimeLeave();  // a second leave moves nothing
        EXPECT_EQ(current().policy, before.policy);
    });
}

TEST(Realtime, ARealtimeThreadIsLeftAsItIs)
{
    onOwnThread([] {
        sched_param p{};
        p.sched_priority = 3;
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &p) != 0) {
            GTEST_SKIP() << "this system grants no real-time class";
        }
        EXPECT_EQ(os_realtimeEnter(10), 3);
        EXPECT_EQ(current().policy, SCHED_RR);
        os_realtimeLeave();
        EXPECT_EQ(current().policy, SCHED_RR);
        EXPECT_EQ(current().priority, 3);
    });
}

// A user granted "rtprio 5" in limits.conf gets priority 5 when asking for
// 10; without such a grant the thread silently keeps its class. Limits above
// the hard one need a privileged test run and are left out otherwise.
TEST(Realtime, AnUnprivilegedThreadTakesWhatTheLimitAllows)
{
    const struct {
        rlim_t limit;
        int expected;
    } cases[] = {{0, 0}, {5, 5}, {10, 10}, {20, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        RtprioLimit limit(c.limit);
        if (!limit.ok() || (c.expected > 0 && !realtimeGranted())) {
            continue;
        }
        onOwnThread([&] {
            ASSERT_TRUE(geteuid() != 0 || dropNiceCapability());
            EXPECT_EQ(os_realtimeEnter(10), c.expected);
            EXPECT_EQ(current().policy, c.expected > 0 ? SCHED_FIFO : SCHED_OTHER);
            os_realtimeLeave();
            EXPECT_EQ(current().policy, SCHED_OTHER);
        });
    }
}

}  // namespace
