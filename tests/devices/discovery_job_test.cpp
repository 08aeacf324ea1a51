// The discovery job on the simulated line and the virtual clock: its worker
// finds the devices and reads their setup while another thread reads the
// registry, reports its count, and gives back its lock and marker in every
// outcome. The suite runs under ThreadSanitizer too.
#include "devices/discovery_job.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_line.h"
#include "devices/discovery_strategy.h"
#include "driver/timer.h"
#include "jobs/gui_state.h"
#include "protocol/cable_fault.h"
#include "support/captured_output.h"

namespace {

using device_line::LineTest;
using device_line::occurrences;

struct Shutter {
    uint32_t uid;
    int addr;
};

const std::vector<Shutter> threeShutters = {{0x00000010, 7}, {0x12345678, 300}, {0x7FFFFFFF, 512}};

std::string describeShutters(const std::vector<Shutter>& shutters)
{
    std::string text;
    for (const Shutter& s : shutters) {
        char line[64];
        std::snprintf(line, sizeof line, "shutter uid=%08X addr=%d\n", s.uid, s.addr);
        text += line;
    }
    return text;
}

// What the window's timer would show next.
struct Pending {
    int type = MSG_NONE;
    std::string text;
};

Pending takePending()
{
    char text[MESSAGE_SIZE];
    Pending p;
    p.type = gui_state_takeMessage(text, sizeof text);
    if (p.type != MSG_NONE) {
        p.text = text;
        gui_state_messageShown();
    }
    return p;
}

void drainMailbox()
{
    while (takePending().type != MSG_NONE) {
    }
}

std::vector<dev_record> tableNow()
{
    std::vector<dev_record> records(DEV_TABLE_SIZE);
    records.resize(static_cast<size_t>(dev_snapshot(records.data(), DEV_TABLE_SIZE)));
    return records;
}

// A window's view of the registry while the job runs: a thread outside the
// virtual clock that copies the table out again and again until told to stop,
// and notes anything a consistent table could not hold.
class RegistryWatcher {
public:
    explicit RegistryWatcher(std::vector<Shutter> known) : known_(std::move(known)), thread_([this] { watch(); }) {}
    ~RegistryWatcher() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int looks = 0;
    size_t mostRecords = 0;
    std::vector<std::string> faults;

private:
    void watch()
    {
        std::vector<dev_record> records(DEV_TABLE_SIZE);
        while (!stop_) {
            const int n = dev_snapshot(records.data(), DEV_TABLE_SIZE);
            for (int i = 0; i < n; ++i) {
                check(records[i]);
            }
            dev_record one;
            if (n > 0 && dev_copyRecord(records[n - 1].uid, &one)) {
                check(one);
            }
            mostRecords = std::max(mostRecords, static_cast<size_t>(n));
            ++looks;
            (void)thrDisc.load();
            (void)selected_dev.load();
            std::this_thread::yield();
        }
    }
    void check(const dev_record& r)
    {
        auto it = std::find_if(known_.begin(), known_.end(), [&](const Shutter& s) { return s.uid == r.uid; });
        if (it == known_.end()) {
            faults.push_back("unknown UID " + std::to_string(r.uid));
        } else if (r.addr != 0 && r.addr != it->addr) {
            faults.push_back("address " + std::to_string(r.addr) + " of UID " + std::to_string(r.uid));
        }
    }
    std::vector<Shutter> known_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class DiscoveryJobThreads : public LineTest {
protected:
    void SetUp() override
    {
        LineTest::SetUp();
        gui_state_clearGuiThread();
        drainMailbox();
        selected_dev = 0x55;
        // Standard error stays free, for a report of ThreadSanitizer.
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        discovery_waitForJob();
        testing::internal::GetCapturedStdout();
        drainMailbox();
        lockComponents = 0;
        discoveryMsg = 0;
        selected_dev = -1;
        LineTest::TearDown();
    }
    // The discovery start requests sent (five per discovery).
    int discoveryStarts() const
    {
        const std::vector<uint8_t> start = device_line::request(0xFFFFFFFF, {2, 1});
        const auto sent = packets();
        return static_cast<int>(std::count(sent.begin(), sent.end(), start));
    }
};

TEST_F(DiscoveryJobThreads, WorkerFindsTheDevicesReadsTheirSetupAndReportsTheCount)
{
    describe(describeShutters(threeShutters));
    RegistryWatcher watcher(threeShutters);
    buttonDiscoveryAction();
    EXPECT_EQ(thrDisc.load(), 0xFF);
    EXPECT_EQ(lockComponents.load() & LOCK_DISCOVERY, LOCK_DISCOVERY);
    discovery_waitForJob();
    watcher.stop();

    EXPECT_EQ(lockComponents.load() & LOCK_DISCOVERY, 0);
    EXPECT_EQ(selected_dev.load(), -1);
    const std::vector<dev_record> table = tableNow();
    ASSERT_EQ(table.size(), 3u);
    for (size_t i = 0; i < table.size(); ++i) {
        const Shutter& s = threeShutters[threeShutters.size() - 1 - i];  // found highest first
        EXPECT_EQ(table[i].uid, s.uid) << i;
        EXPECT_EQ(table[i].addr, s.addr) << i;
        EXPECT_EQ(table[i].ver[0], 1) << "the setup answer was stored";
    }
    const Pending report = takePending();
    EXPECT_EQ(report.type, MSG_INFO);
    EXPECT_EQ(report.text, "3 devices found.");
    EXPECT_EQ(occurrences(takeCapturedStdout(), "INFO: 3 devices found.\n"), 1);
    EXPECT_EQ(discoveryMsg.load(), 0);
    EXPECT_EQ(discoveryStarts(), 5);
    EXPECT_TRUE(watcher.faults.empty()) << watcher.faults.front();
    EXPECT_GT(watcher.looks, 0);
}

TEST_F(DiscoveryJobThreads, StartedWithoutTheButtonItReportsNothing)
{
    describe(describeShutters(threeShutters));
    EXPECT_EQ(makeDiscovery(), 0);
    discovery_waitForJob();
    EXPECT_EQ(tableNow().size(), 3u);
    EXPECT_EQ(takePending().type, MSG_NONE);
    EXPECT_EQ(takeCapturedStdout().find("devices found."), std::string::npos);
    EXPECT_EQ(lockComponents.load(), 0);
}

TEST_F(DiscoveryJobThreads, EmptyLineReportsNoDevicesAndLeavesTheTableEmpty)
{
    describe("");
    addDevUID(0x99);  // forgotten when the job starts
    buttonDiscoveryAction();
    discovery_waitForJob();
    EXPECT_TRUE(tableNow().empty());
    EXPECT_EQ(takePending().text, "0 devices found.");
    EXPECT_EQ(lockComponents.load(), 0);
}

TEST_F(DiscoveryJobThreads, SecondStartWhileItRunsStartsNothingAndKeepsTheTable)
{
    describe(describeShutters(threeShutters));
    makeDiscovery();
    while (thrDisc.load() != 0 && tableNow().empty()) {
        mySleep(50);
    }
    const std::vector<dev_record> before = tableNow();
    ASSERT_FALSE(before.empty()) << "the worker entered a device before it ended";
    ASSERT_EQ(thrDisc.load(), 0xFF);
    buttonDiscoveryAction();
    EXPECT_EQ(tableNow().size(), before.size());
    EXPECT_EQ(tableNow().front().uid, before.front().uid);
    discovery_waitForJob();
    EXPECT_EQ(discoveryStarts(), 5) << "one discovery ran";
    // The click asked for the report: the running job gives it, once.
    EXPECT_EQ(takePending().text, "3 devices found.");
    EXPECT_EQ(takePending().type, MSG_NONE);
}

// The search is the one in force; a window follows the job through its
// progress: searching with the devices found so far, reading the setups,
// idle again.
TEST_F(DiscoveryJobThreads, SearchesWithTheStrategyInForceAndTellsWhereItStands)
{
    std::vector<Shutter> four = threeShutters;
    four.push_back({0x80000001, 9});  // the thorough search reads it as negative and finds nobody
    const struct {
        DiscoveryStrategy strategy;
        size_t found;
    } cases[] = {{DiscoveryStrategy::Thorough, 0}, {DiscoveryStrategy::Quick, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found);
        describe(describeShutters(four));
        discovery_setStrategy(c.strategy);
        makeDiscovery();
        std::vector<DiscoveryPhase> phases;
        int mostFound = 0;
        for (DiscoveryProgress now = discovery_progress(); thrDisc.load() != 0; now = discovery_progress()) {
            if (phases.empty() || phases.back() != now.phase) {
                phases.push_back(now.phase);
            }
            mostFound = std::max(mostFound, now.found);
            EXPECT_LE(now.setupsRead, now.found);
            mySleep(20);
        }
        discovery_waitForJob();
        EXPECT_EQ(tableNow().size(), c.found);
        EXPECT_EQ(static_cast<size_t>(mostFound), c.found);
        ASSERT_FALSE(phases.empty());
        EXPECT_EQ(phases.front(), DiscoveryPhase::Searching);
        EXPECT_EQ(discovery_progress().phase, DiscoveryPhase::Idle);
        if (c.found > 0) {
            EXPECT_NE(std::find(phases.begin(), phases.end(), DiscoveryPhase::ReadingSetups), phases.end());
        }
    }
    discovery_setStrategy(DiscoveryStrategy::Thorough);
}

TEST_F(DiscoveryJobThreads, StartWhileATransferHoldsTheLineIsRefused)
{
    describe(describeShutters(threeShutters));
    addDevUID(0x99);
    setLock(LOCK_TRANSFER);
    buttonDiscoveryAction();
    EXPECT_EQ(thrDisc.load(), 0);
    EXPECT_EQ(lockComponents.load(), LOCK_TRANSFER);
    ASSERT_EQ(tableNow().size(), 1u);
    EXPECT_EQ(tableNow()[0].uid, 0x99u);
    remLock(LOCK_TRANSFER);
}

// A missing or pulled cable stops the job, which tells the fault in place of
// its count; a window's timer ticking meanwhile on a thread of its own tells
// nothing more.
TEST_F(DiscoveryJobThreads, ACableFaultStopsTheJobWhichTellsItOnce)
{
    struct Case {
        std::string line;
        const char* message;
    } cases[] = {
        {"unplug open=1\n", "Cable 0 cannot be opened: the discovery stopped. Is it plugged in?"},
        {describeShutters(threeShutters) + "unplug after=40\n",
         "Cable 0 failed: the discovery stopped. Is it still plugged in?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        describe(c.line);
        cableFault_told();
        std::atomic<bool> stop{false};
        std::atomic<int> tickPosts{0};
        std::thread tick([&] {
            while (!stop.load()) {
                if (lockComponents.load() == 0 && cableFault_tellUntold()) {
                    ++tickPosts;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        buttonDiscoveryAction();
        discovery_waitForJob();
        stop = true;
        tick.join();
        EXPECT_EQ(takePending().text, c.message);
        EXPECT_EQ(takePending().type, MSG_NONE);
        EXPECT_EQ(tickPosts.load(), 0);
        EXPECT_TRUE(tableNow().empty());
        EXPECT_EQ(lockComponents.load(), 0);
    }
}

// No thread can be made: every new thread would need a stack larger than the
// address space.
class NoNewThreads {
public:
    NoNewThreads()
    {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t{1} << 52);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~NoNewThreads()
    {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }

private:
    pthread_attr_t saved_;
};

TEST_F(DiscoveryJobThreads, WorkerThatCannotBeCreatedLeavesNoMarkerAndNoLock)
{
    describe(describeShutters(threeShutters));
    testing::internal::CaptureStderr();
    {
        NoNewThreads none;
        buttonDiscoveryAction();
    }
    EXPECT_EQ(thrDisc.load(), 0);
    EXPECT_EQ(lockComponents.load(), 0);
    const Pending error = takePending();
    EXPECT_EQ(error.type, MSG_ERROR);
    EXPECT_EQ(error.text, "The discovery could not be started.");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: The discovery could not be started.\n"),
              std::string::npos);

    // The next start runs, and the failed start's report does not linger.
    makeDiscovery();
    discovery_waitForJob();
    EXPECT_EQ(tableNow().size(), 3u);
    EXPECT_EQ(takePending().type, MSG_NONE);
}

}  // namespace
