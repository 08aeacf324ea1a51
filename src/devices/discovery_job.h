// The discovery job: finds the devices on the line and reads their setup on
// a worker thread, while the window stays live. It holds LOCK_DISCOVERY from
// its start until its worker's last step and reports only its count,
// "%d devices found.", and only for a start made by the "Discovery" button.
// A cable fault stops it at once; that start then reports the fault instead
// of the count.
//
// Shared with the worker: the marker, the report flag and the selection are
// atomics; the registry keeps itself consistent under its own lock (see
// devices.h), so a window may copy records out while the worker fills it.
#pragma once

#include <atomic>

// What the job is doing, for a window's progress display.
enum class DiscoveryPhase { Idle, Searching, ReadingSetups };
struct DiscoveryProgress {
    DiscoveryPhase phase = DiscoveryPhase::Idle;
    int found = 0;       // Searching: devices found so far; ReadingSetups: all found
    int setupsRead = 0;  // ReadingSetups: setups asked for so far
    long long seconds = 0;  // since the job started
};

// 0xFF while the job runs, 0 otherwise.
extern std::atomic<int> thrDisc;
// Nonzero: the worker posts the count of devices found, then clears it.
extern std::atomic<int> discoveryMsg;

// The "Discovery" button's action: starts the job with the count reported.
void buttonDiscoveryAction();
// Starts the job without the report; returns 0.
int makeDiscovery();
// The worker: discovery (with the strategy in force, discovery_strategy.h),
// then the setup of each device found, then the report; clears the lock bit
// and the marker as its last steps.
void makeDiscoveryThr(void* arg);
// Waits until no discovery job runs (at once when none does).
void discovery_waitForJob();
// Where the job stands now (any thread).
DiscoveryProgress discovery_progress();
