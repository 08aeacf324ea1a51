// The service program's discover: the devices on the line, then each one's
// setup.
#pragma once

#include "service/service_commands.h"

// Finds the devices and reads each one's setup, as the discovery job does;
// the registry then holds just those devices. The search is the one in force
// (discovery_strategy.h): the service program sets the quick one unless
// --thorough asks for the thorough one.
void service_discover(ServiceReport& rep);
