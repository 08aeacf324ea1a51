/*
 * Finds the devices on the line with the search in force, then reads each one's setup and reports
 * every device found. The registry is emptied before the search and again after it. All setups are
 * read before any report is built. Each device is reported whether it answered or not, and any
 * silent one makes the command fail with SERVICE_SILENT.
 */
#include "service/service_discover.h"

#include "devices/discovery_strategy.h"
#include "service/command_report.h"
#include "service/service_monitor.h"

// Finds the devices (with the strategy in force) and reads each one's setup,
// as the discovery job does.
void service_discover(ServiceReport& rep)
{
    monitor_progress("discovery", ProgressKind::Discovery);
    dev_removeAll();
    uint32_t uids[DEV_TABLE_SIZE] = {};
    const int count = discovery_find(discovery_strategy(), uids, DEV_TABLE_SIZE);
    // Emptied again after the search, so that afterwards the registry holds only the devices whose
    // setups are read below.
    dev_removeAll();
    monitor_progress("reading the setups", ProgressKind::Elapsed);
    std::vector<bool> answered;
    for (int i = 0; i < count; ++i) {
        answered.push_back(command_readSetup(uids[i]));
    }
    std::string silentOnes;
    for (int i = 0; i < count; ++i) {
        rep.found.push_back(uids[i]);
        rep.devices.push_back(command_deviceReport(uids[i], answered[i]));
        if (!answered[i]) {
            silentOnes += " " + service_hex(uids[i]);
        }
    }
    if (!silentOnes.empty()) {
        command_fail(rep, SERVICE_SILENT, "did not answer the setup read:" + silentOnes);
    }
    rep.done = command_number(count) + (count == 1 ? " device found" : " devices found");
}
