/*
 * Entry points for setting up and reading the simulated line. Each one holds sim_lock() for its
 * whole body and works on the shared sim_world(). The readers first call sim_catchUp so that the
 * line has run up to now. They then return copies, so the caller holds nothing that points into
 * the world once the lock is released.
 */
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
    // Given a null text, sim_describe describes the line from the environment again, or gives the
    // default line.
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

// The device of kind T with this UID, after letting the line catch up with
// now; nullptr when there is none. The caller holds sim_lock().
template <typename T>
static const T* deviceOf(uint32_t uid)
{
    sim_catchUp(sim_world());
    for (const auto& d : sim_world().devices) {
        // dynamic_cast also matches devices of a type derived from T; the first device with the
        // UID is returned.
        const auto* device = dynamic_cast<const T*>(d.get());
        if (device && device->uid() == uid) {
            return device;
        }
    }
    return nullptr;
}

bool sim_shutterState(uint32_t uid, SimShutterState& out)
{
    auto lock = sim_lock();
    const SimShutter* shutter = deviceOf<SimShutter>(uid);
    if (shutter) {
        out = shutter->state();
    }
    return shutter != nullptr;
}

bool sim_converterState(uint32_t uid, SimConverterState& out)
{
    auto lock = sim_lock();
    const SimConverter* converter = deviceOf<SimConverter>(uid);
    if (converter) {
        out = converter->converterState();
    }
    return converter != nullptr;
}
