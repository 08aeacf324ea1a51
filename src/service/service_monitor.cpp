/*
 * Draws a progress line on standard error from a background thread while a command runs, and tells
 * whether the cable failed since the start by comparing cable_faults() with the count taken then.
 * monitor_start takes that count, turns ft_watchStopOnFailure on, records label, kind and start
 * time and launches watch; monitor_progress swaps label and kind and restarts the clock;
 * monitor_stop wakes and joins the thread, which clears its line, then turns the flag off. Every
 * Monitor field is read and written under its one mutex.
 */
#include "service/service_monitor.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "devices/devices.h"
#include "devices/discovery_strategy.h"
#include "jobs/gui_state.h"
#include "platform/ft_watch.h"
#include "protocol/cable.h"

namespace {

constexpr auto LOOK_EVERY = std::chrono::milliseconds(50);
constexpr int LOOKS_PER_PROGRESS = 4;  // the progress line changes every 200 ms

struct Monitor {
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::string label;
    ProgressKind progress = ProgressKind::None;
    std::chrono::steady_clock::time_point start;
    std::thread thread;
    bool shown = false;  // a progress line is on the terminal
};

Monitor monitor;
// Read by monitor_cableLost without the monitor's lock, so it is atomic.
std::atomic<int> failuresBefore{0};

std::string progressText(const std::string& label, ProgressKind kind, std::chrono::steady_clock::time_point start)
{
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    if (kind == ProgressKind::Discovery) {
        uint32_t uids[DEV_TABLE_SIZE];
        return label + ": " + discovery_foundText(dev_uids(uids, DEV_TABLE_SIZE), seconds);
    }
    return label + ": " + std::to_string(seconds) + " s";
}

void clearLine()
{
    if (monitor.shown) {
        std::fputs("\r\033[K", stderr);
        monitor.shown = false;
    }
}

// Shows the progress line; the monitor's lock is held.
void showProgress()
{
    // Nothing is drawn unless stderr is a terminal, so shown stays false and clearLine writes no
    // escape codes into a file or pipe.
    if (monitor.progress == ProgressKind::None || !isatty(STDERR_FILENO)) {
        return;
    }
    std::fprintf(stderr, "\r\033[K%s", progressText(monitor.label, monitor.progress, monitor.start).c_str());
    std::fflush(stderr);
    monitor.shown = true;
}

void watch()
{
    std::unique_lock<std::mutex> hold(monitor.lock);
    // Redraws on looks 0, 4, 8 and so on, so every 200 ms; wait_for releases the lock while
    // waiting, and stopping is checked again after each wake.
    for (int look = 0; !monitor.stopping; ++look) {
        if (look % LOOKS_PER_PROGRESS == 0) {
            showProgress();
        }
        monitor.wake.wait_for(hold, LOOK_EVERY);
    }
    clearLine();
}

}  // namespace

void monitor_start(const char* label, ProgressKind progress)
{
    failuresBefore = cable_faults();
    ft_watchStopOnFailure(true);
    std::lock_guard<std::mutex> hold(monitor.lock);
    monitor.stopping = false;
    monitor.label = label;
    monitor.progress = progress;
    monitor.start = std::chrono::steady_clock::now();
    monitor.thread = std::thread(watch);
}

void monitor_progress(const char* label, ProgressKind progress)
{
    std::lock_guard<std::mutex> hold(monitor.lock);
    monitor.label = label;
    monitor.progress = progress;
    monitor.start = std::chrono::steady_clock::now();
}

void monitor_stop()
{
    {
        std::lock_guard<std::mutex> hold(monitor.lock);
        monitor.stopping = true;
    }
    monitor.wake.notify_all();
    if (monitor.thread.joinable()) {
        monitor.thread.join();
    }
    ft_watchStopOnFailure(false);
}

bool monitor_cableLost()
{
    return cable_faults() > failuresBefore.load();
}
