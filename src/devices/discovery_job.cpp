#include "devices/discovery_job.h"

#include <cstdint>
#include <cstdio>

#include "devices/app_setup.h"
#include "devices/devices.h"
#include "devices/discovery_strategy.h"
#include "driver/timer.h"
#include "jobs/gui_state.h"
#include "platform/os_thread.h"
#include "platform/os_time.h"
#include "protocol/cable.h"
#include "protocol/cable_fault.h"

std::atomic<int> thrDisc{0};
std::atomic<int> discoveryMsg{0};

static const int RUNNING = 0xFF;

static std::atomic<DiscoveryPhase> phase{DiscoveryPhase::Idle};
static std::atomic<int> foundCount{0};
static std::atomic<int> setupsRead{0};
static std::atomic<int64_t> startedAt{0};  // os_counter() when the job started

// Reads the setup of the UIDs the discovery found, up to the first empty
// slot or a cable fault; returns how many there were (answered or not).
static int readSetups(const uint32_t* uids)
{
    int count = 0;
    while (count < DEV_TABLE_SIZE && uids[count] != 0) {
        ++count;
    }
    foundCount = count;
    phase = DiscoveryPhase::ReadingSetups;
    for (int i = 0; i < count; ++i) {
        setupsRead = i;
        app_setup_read(uids[i]);
    }
    setupsRead = count;
    return count;
}

// The count, or the cable fault that stopped the discovery in its place.
static void reportCount(int count)
{
    if (discoveryMsg.exchange(0) == 0) {
        return;
    }
    if (cableFault_tell("the discovery stopped.")) {
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%d devices found.", count);
    messageInfo(text);
}

// The lock bit goes before the marker: once the marker is clear a new job may
// start and set the bit again, which must then stay set.
static void endJob()
{
    phase = DiscoveryPhase::Idle;
    remLock(LOCK_DISCOVERY);
    thrDisc = 0;
}

void makeDiscoveryThr(void*)
{
    selected_dev = -1;
    uint32_t uids[DEV_TABLE_SIZE] = {};
    discovery_find(discovery_strategy(), uids, DEV_TABLE_SIZE);
    dev_removeAll();
    reportCount(readSetups(uids));
    endJob();
}

// Another job (a firmware transfer) holds the line.
static bool otherJobRuns()
{
    return (lockComponents.load() & ~LOCK_DISCOVERY) != 0;
}

static void startJob()
{
    if (thrDisc.load() == RUNNING || otherJobRuns()) {
        return;
    }
    dev_removeAll();
    startedAt = os_counter();
    setupsRead = 0;
    phase = DiscoveryPhase::Searching;
    thrDisc = RUNNING;
    setLock(LOCK_DISCOVERY);
    if (os_threadStart(makeDiscoveryThr, nullptr) != 0) {
        discoveryMsg = 0;
        endJob();
        messageError("The discovery could not be started.");
    }
}

void buttonDiscoveryAction()
{
    discoveryMsg = 1;
    selected_dev = -1;
    startJob();
}

int makeDiscovery()
{
    startJob();
    return 0;
}

void discovery_waitForJob()
{
    while (thrDisc.load() != 0) {
        mySleep(100);
    }
}

DiscoveryProgress discovery_progress()
{
    DiscoveryProgress now;
    now.phase = phase.load();
    if (now.phase == DiscoveryPhase::Idle) {
        return now;
    }
    now.seconds = (os_counter() - startedAt.load()) / os_counterFrequency();
    now.setupsRead = setupsRead.load();
    if (now.phase == DiscoveryPhase::ReadingSetups) {
        now.found = foundCount.load();
    } else {
        uint32_t uids[DEV_TABLE_SIZE];
        now.found = dev_uids(uids, DEV_TABLE_SIZE);
    }
    return now;
}
