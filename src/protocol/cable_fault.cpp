/*
 * Posts cable faults to the window's message box once each: both paths mark cable_faults as told
 * before posting, so cableFault_tellUntold stays quiet until a new fault raises that count.
 */
#include "protocol/cable_fault.h"

#include <atomic>

#include "jobs/gui_state.h"
#include "protocol/cable.h"

static std::atomic<int> toldFaults{0};

std::string cableFault_text(const char* what)
{
    const std::string cable = "Cable " + std::to_string(cable_index());
    if (cable_missing()) {
        return cable + " cannot be opened: " + what + " Is it plugged in?";
    }
    return cable + " failed: " + what + " Is it still plugged in?";
}

void cableFault_told()
{
    toldFaults = cable_faults();
}

static void post(const char* what)
{
    cableFault_told();
    messageError(cableFault_text(what).c_str());
}

bool cableFault_tell(const char* what)
{
    if (!cable_lost()) {
        return false;
    }
    post(what);
    return true;
}

bool cableFault_tellUntold()
{
    // cable_faults only grows, so two faults since the last post still make one message.
    if (cable_faults() <= toldFaults.load()) {
        return false;
    }
    post("what was being sent did not go out.");
    return true;
}
