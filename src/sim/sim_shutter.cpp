#include "sim/sim_shutter.h"

#include <cstdio>

#include "sim/sim_frames.h"

SimShutter::SimShutter(const SimShutterConfig& config)
{
    state_.uid = config.uid;
    state_.addr = config.addr;
    state_.verMajor = config.verMajor;
    state_.verMinor = config.verMinor;
}

void SimShutter::onFrame(const SimTxGroup& frame, SimLine&)
{
    const std::vector<uint8_t>& f = frame.bytes;
    if (sim_isCrcFrame(f)) {
        onCrcFrame(f);
        return;
    }
    // A plain DMX frame: slot n follows the start code.
    if (!f.empty() && f[0] == 0x00 && f.size() > static_cast<size_t>(state_.addr)) {
        state_.dmx = f[state_.addr];
    }
}

void SimShutter::onCrcFrame(const std::vector<uint8_t>& f)
{
    if (!sim_crcMatches(f)) {
        ++state_.bad;
        return;
    }
    const uint16_t to = sim_crcFrameAddress(f);
    if (f[3] == SIM_TYPE_LEVEL && (to == SIM_ALL_ADDRESSES || to == state_.addr)) {
        state_.level = f[14];
        ++state_.levels;
    }
}

static std::string orDash(int value)
{
    return value < 0 ? "-" : std::to_string(value);
}

std::string SimShutter::stateLine() const
{
    char uid[16];
    std::snprintf(uid, sizeof uid, "%08X", static_cast<unsigned>(state_.uid));
    return std::string("uid=") + uid + " kind=shutter addr=" + std::to_string(state_.addr) +
           " level=" + orDash(state_.level) + " dmx=" + orDash(state_.dmx) +
           " levels=" + std::to_string(state_.levels) + " bad=" + std::to_string(state_.bad);
}
