// The service program's dali: the lamps behind a converter, their search,
// short addresses and parameters.
#pragma once

#include "service/service_commands.h"

void service_dali(const ServiceRequest& r, ServiceReport& rep);
