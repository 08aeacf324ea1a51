#include "sim/sim.h"

#include "sim/sim_world.h"

bool sim_configure(const std::string& text, const std::string& name)
{
    auto lock = sim_lock();
    return sim_describe(sim_world(), &text, name);
}

bool sim_reset()
{
    auto lock = sim_lock();
    return sim_describe(sim_world(), nullptr, "");
}

int64_t sim_lineTime()
{
    auto lock = sim_lock();
    return sim_now(sim_world());
}

std::vector<std::string> sim_lineLog()
{
    auto lock = sim_lock();
    sim_catchUp(sim_world());
    const auto& lines = sim_world().log.lines();
    return {lines.begin(), lines.end()};
}

std::vector<std::string> sim_stateLines()
{
    auto lock = sim_lock();
    sim_catchUp(sim_world());
    return sim_deviceStates(sim_world());
}

bool sim_shutterState(uint32_t uid, SimShutterState& out)
{
    auto lock = sim_lock();
    sim_catchUp(sim_world());
    for (const auto& d : sim_world().devices) {
        const auto* shutter = dynamic_cast<const SimShutter*>(d.get());
        if (shutter && shutter->uid() == uid) {
            out = shutter->state();
            return true;
        }
    }
    return false;
}
