/*
 * Keeps a mutex-guarded map from open handle to serial number and a told flag. ft_watchResult
 * filters each call's status, printing one line for a handle's first FT_IO_ERROR, counting it and,
 * when enabled, raising a stop request. Opening and closing must bracket the handle's use so that
 * a reused handle starts untold.
 */
#include "platform/ft_watch.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/ft_backend.h"
#include "platform/os_signal.h"

namespace {

struct Watched {
    std::string serial;
    bool told = false;
};

// Never destroyed: a detached job may still be sending while the process exits.
struct WatchTable {
    std::mutex lock;
    std::map<FT_HANDLE, Watched> cables;
};

std::atomic<int> failuresTold{0};
std::atomic<bool> stopOnFailure{false};

WatchTable& table()
{
    static WatchTable* t = new WatchTable;
    return *t;
}

}  // namespace

void ft_watchOpened(FT_HANDLE handle, const char* serial)
{
    WatchTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.cables[handle] = Watched{serial, false};
}

void ft_watchClosed(FT_HANDLE handle)
{
    WatchTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    t.cables.erase(handle);
}

FT_STATUS ft_watchResult(FtBackend& backend, FT_HANDLE handle, const char* call, FT_STATUS st)
{
    if (st != FT_IO_ERROR) {
        return st;
    }
    std::string serial;
    {
        WatchTable& t = table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.cables.find(handle);
        // A handle never passed to ft_watchOpened, or one already told, passes silently.
        if (it == t.cables.end() || it->second.told) {
            return st;
        }
        it->second.told = true;
        serial = it->second.serial;
    }
    // Asked after the lock is released, so the backend call runs outside the table lock.
    std::string cause = backend.lastError(handle);
    std::fprintf(stderr, "Error: cable %s failed in %s%s%s; is it still plugged in? Its later errors are not shown.\n",
                 serial.c_str(), call, cause.empty() ? "" : ": ", cause.c_str());
    ++failuresTold;
    if (stopOnFailure) {
        os_stopRequest();
    }
    return st;
}

int ft_watchFailures()
{
    return failuresTold.load();
}

void ft_watchStopOnFailure(bool on)
{
    stopOnFailure = on;
}
