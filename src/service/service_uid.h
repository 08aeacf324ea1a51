// The service program's identify and uid: a device shows itself, or takes a
// new UID.
#pragma once

#include "service/service_commands.h"

void service_identify(const ServiceRequest& r, ServiceReport& rep);
void service_assignUid(const ServiceRequest& r, ServiceReport& rep);
