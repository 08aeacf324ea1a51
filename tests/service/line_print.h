// How the tests print a difference that check found: as check prints it.
#pragma once

#include <ostream>

#include "service/service_commands.h"

inline void PrintTo(const LineDifference& d, std::ostream* os)
{
    *os << service_hex(d.uid) << ": " << d.what << ": " << d.saved << " -> " << d.now;
}
