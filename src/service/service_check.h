// The service program's check: reads the line as save does and compares it
// with a saved line, one difference a line ("UID: what: saved -> now"); and
// the conflicts the line holds now, as warnings.
#pragma once

#include <cstdint>
#include <vector>

#include "service/service_commands.h"
#include "service/service_linefile.h"

void service_check(const ServiceRequest& r, ServiceReport& rep);

// The differences of the devices uids (none: of every device in either)
// between the saved line and the line now, by UID: a device in one only
// ("device: converter -> not on the line", "device: not saved -> shutter"),
// its kind, each setup item both hold, each patch element, and the lamps
// matched by long address (a lamp in one only, and each of its short
// address and writable parameters).
std::vector<LineDifference> check_differences(const LineConfig& saved, const LineConfig& now,
                                              const std::vector<uint32_t>& uids);
// The conflicts of the line: overlapping footprints, and lamps that a write
// would be refused for.
std::vector<std::string> check_conflicts(const LineConfig& line);
