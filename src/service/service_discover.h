// The service program's discover: the devices on the line, then each one's
// setup.
#pragma once

#include "service/service_commands.h"

// Finds the devices and reads each one's setup, as the discovery job does;
// the registry then holds just those devices.
void service_discover(ServiceReport& rep);
