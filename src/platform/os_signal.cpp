/*
 * Signal handling for the stop signals: the handler records the first stop signal and sets a stop
 * flag, or under a Ctrl-C hold prints the warning once instead, then bumps a counter. The
 * accessors read those atomics; os_signalReset restores default actions and zeroes everything.
 */
#include "platform/os_signal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> stopSignal{0};
std::atomic<bool> stopAsked{false};
std::atomic<const char*> holdWarning{nullptr};
std::atomic<bool> warned{false};
std::atomic<int> taken{0};

void onSignal(int sig)
{
    // errno is saved and restored because write inside the handler may change it under the
    // interrupted code.
    const int savedErrno = errno;
    const char* warning = holdWarning.load();
    // warned.exchange lets only the first SIGINT of a hold print; the next one falls through to
    // the stop branch.
    if (sig == SIGINT && warning && !warned.exchange(true)) {
        const ssize_t ignored = write(STDERR_FILENO, warning, std::strlen(warning));
        static_cast<void>(ignored);
    } else {
        int none = 0;
        stopSignal.compare_exchange_strong(none, sig);  // the first one names the stop
        stopAsked = true;
    }
    ++taken;  // last: whoever sees the count has seen the request
    errno = savedErrno;
}

void setAction(int sig, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    // Every signal is blocked while the handler runs, so handler runs do not interleave.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a write or a wait in progress goes on
    sigaction(sig, &action, nullptr);
}

}  // namespace

void os_signalInstall()
{
    for (int sig : STOP_SIGNALS) {
        setAction(sig, onSignal);
    }
    setAction(SIGPIPE, SIG_IGN);
}

int os_stopSignal()
{
    return stopSignal.load();
}

bool os_stopRequested()
{
    return stopAsked.load();
}

void os_stopRequest()
{
    stopAsked = true;
}

void os_signalHoldInterrupt(const char* warning)
{
    // warned is cleared before the warning is published, so each new hold prints again on its
    // first SIGINT.
    warned = false;
    holdWarning = warning;
}

int os_signalsTaken()
{
    return taken.load();
}

const char* os_signalName(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

void os_signalReset()
{
    for (int sig : STOP_SIGNALS) {
        setAction(sig, SIG_DFL);
    }
    setAction(SIGPIPE, SIG_DFL);
    holdWarning = nullptr;
    warned = false;
    stopAsked = false;
    stopSignal = 0;
    taken = 0;
}
