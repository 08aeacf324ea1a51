// The service program's setup: reads a device's setup, and writes the items
// given, reading them back.
#pragma once

#include <cstdint>
#include <string>

#include "devices/app_setup.h"
#include "devices/devices.h"
#include "service/service_commands.h"

void service_setup(const ServiceRequest& r, ServiceReport& rep);

// The setup values a record holds.
setup_values service_setupOf(const dev_record& record);
// Writes the setup values to the device, reads its setup back and compares:
// SERVICE_OK, SERVICE_SILENT or SERVICE_MISMATCH with the reason in error.
int service_writeSetup(uint32_t uid, const setup_values& values, std::string& error);
