// The service program's restore: writes a saved line's settings back to its
// devices (all of them, or the ones named), or gives a replacement device
// everything the device it replaces had (restore FILE --as NEW OLD). Only
// what differs from what a device holds now is written, each write is read
// back, and the conflict checks judge the line as it would be first.
#pragma once

#include <vector>

#include "service/service_commands.h"
#include "service/service_linefile.h"

void service_restore(const ServiceRequest& r, ServiceReport& rep);

// For each lamp of want, the entry of have it is written to, or -1 when it is
// not there. Lamps are matched by long address (the first entry of that
// address not matched yet); byPlace, when not every lamp is found so, by
// their place in the list instead (a replacement's lamps have new long
// addresses). Nothing else is guessed.
std::vector<int> restore_matchLamps(const std::vector<LineLamp>& want, const std::vector<LineLamp>& have,
                                    bool byPlace);
