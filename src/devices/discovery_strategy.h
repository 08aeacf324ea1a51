// Which discovery finds the devices: the thorough search (app_discovery.h),
// which the controller's own window keeps, or the quick one
// (discovery_fast.h), which the service program uses unless told otherwise.
// One setting for the process, read by the discovery job and the service
// program's discover.
#pragma once

#include <cstdint>
#include <string>

enum class DiscoveryStrategy { Thorough, Quick };

// The strategy in force; Thorough until set.
void discovery_setStrategy(DiscoveryStrategy strategy);
DiscoveryStrategy discovery_strategy();
// Runs a whole discovery with the given strategy: the UIDs found go into
// values[0..max-1] in the order found and into the registry; their number.
int discovery_find(DiscoveryStrategy strategy, uint32_t* values, int max);
// "1 device found, 3 s", "12 devices found, 40 s": a discovery's progress.
std::string discovery_foundText(int found, long long seconds);
