// The service program's patch: shows a converter's DMX-to-DALI patch, writes
// the elements given (DMX 0 clears one) or fills it from the lamps' short
// addresses, reading it back.
#pragma once

#include <cstdint>
#include <string>

#include "service/service_commands.h"

void service_patch(const ServiceRequest& r, ServiceReport& rep);

// Writes the 64 elements, reads the setup back and compares: SERVICE_OK,
// SERVICE_SILENT or SERVICE_MISMATCH with the reason in error.
int patch_write(uint32_t uid, const int16_t* patch, std::string& error);
