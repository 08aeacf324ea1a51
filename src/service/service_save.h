// The service program's save: the line's configuration into a file (see
// service_linefile.h); and the reading of the line that check and restore
// share.
#pragma once

#include <cstdint>
#include <vector>

#include "service/service_commands.h"
#include "service/service_linefile.h"

void service_save(const ServiceRequest& r, ServiceReport& rep);

// Reads the devices a discovery finds (uids empty) or the ones named: each
// one's setup, and every converter's lamps with their parameters when its
// firmware reports them. line gets what they hold, rep.devices their reports
// (rep.found the UIDs of a discovery). false, with rep failed, when a device
// did not answer.
bool save_readLine(const std::vector<uint32_t>& uids, LineConfig& line, ServiceReport& rep);
// Reads one converter's lamps into the registry afresh; false when it did
// not answer.
bool save_readLamps(uint32_t uid);
