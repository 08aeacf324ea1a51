// The service program's patch: shows a converter's DMX-to-DALI patch, and
// writes the elements given, reading them back.
#pragma once

#include "service/service_commands.h"

void service_patch(const ServiceRequest& r, ServiceReport& rep);
