/*
 * Keeps one process-wide discovery strategy in an atomic, so any thread may set or read it, and
 * runs a whole discovery with the quick or the thorough search accordingly.
 */
#include "devices/discovery_strategy.h"

#include <atomic>

#include "devices/app_discovery.h"
#include "devices/discovery_fast.h"

static std::atomic<DiscoveryStrategy> inForce{DiscoveryStrategy::Thorough};

void discovery_setStrategy(DiscoveryStrategy strategy)
{
    inForce = strategy;
}

DiscoveryStrategy discovery_strategy()
{
    return inForce.load();
}

int discovery_find(DiscoveryStrategy strategy, uint32_t* values, int max)
{
    return strategy == DiscoveryStrategy::Quick ? discoveryFast_run(values, max) : app_discovery(values, max);
}

std::string discovery_foundText(int found, long long seconds)
{
    // Only a count of exactly 1 takes the singular, so 0 reads "0 devices found, 0 s".
    return std::to_string(found) + (found == 1 ? " device found, " : " devices found, ") + std::to_string(seconds) +
           " s";
}
