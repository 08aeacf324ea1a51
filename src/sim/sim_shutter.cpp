/*
 * A shutter device whose state starts from its directive and is kept across runs through its state
 * line, its firmware file and restore. onFrame sorts each frame into a CRC frame (level frames,
 * firmware loader), one of the line's own packet frames (a request to answer) or a plain DMX frame
 * (the slot at its address). Answers come from the virtual answer, which a converter overrides,
 * and each can be dropped with a per-device random chance.
 */
#include "sim/sim_shutter.h"

#include <cstdio>

#include "sim/sim_frames.h"
#include "sim/sim_requests.h"
#include "sim/sim_saved.h"
#include "sim/sim_state.h"

// Mixed with the UID, so that each device leaves out answers of its own.
static constexpr uint64_t DROP_SEED = 0xD409A15EED;
static constexpr uint64_t UID_MIX = 0x9E3779B97F4A7C15;

SimShutterState sim_freshState(const SimShutterConfig& config)
{
    SimShutterState s;
    s.uid = config.uid;
    s.addr = config.addr;
    s.verMajor = config.verMajor;
    s.verMinor = config.verMinor;
    s.loss = config.loss;
    s.display[0] = config.display[0];
    s.display[1] = config.display[1];
    s.limit[0] = config.limit[0];
    s.limit[1] = config.limit[1];
    return s;
}

// The seed mixes the UID into a fixed value with 64-bit wrapping multiplication, so devices with
// different UIDs draw different streams and a given UID draws the same stream on every run.
SimShutter::SimShutter(const SimShutterConfig& config)
    : config_(config), state_(sim_freshState(config)), dropRandom_(DROP_SEED ^ (config.uid * UID_MIX))
{
}

void SimShutter::restore(const SimSavedDevice& saved)
{
    // The whole state is replaced, UID included; the loader takes the firmware back only when the
    // saved state says it was running.
    state_ = saved.state;
    if (state_.fw >= 0) {
        loader_.restore(saved.firmware);
    }
}

void SimShutter::onFrame(const SimTxGroup& frame, SimLine& line)
{
    const std::vector<uint8_t>& f = frame.bytes;
    // CRC frames are checked first, then packets, then plain DMX frames with start code 0.
    if (sim_isCrcFrame(f)) {
        onCrcFrame(f);
        return;
    }
    if (sim_isOwnFrame(f) && f[3] == SIM_TYPE_PACKET) {
        onPacketFrame(frame, line);
        return;
    }
    // A plain DMX frame: slot n follows the start code.
    if (!f.empty() && f[0] == 0x00 && f.size() > static_cast<size_t>(state_.addr)) {
        // Slot n sits at index n, e.g. addr 1 reads f[1] just after the start code; a frame too
        // short for the address leaves dmx as it was.
        state_.dmx = f[state_.addr];
    }
}

void SimShutter::onCrcFrame(const std::vector<uint8_t>& f)
{
    // A frame with a wrong CRC only counts and never reaches the loader.
    if (!sim_crcMatches(f)) {
        ++state_.bad;
        return;
    }
    const uint16_t to = sim_crcFrameAddress(f);
    if (f[3] == SIM_TYPE_LEVEL && (to == SIM_ALL_ADDRESSES || to == state_.addr)) {
        state_.level = f[14];
        ++state_.levels;
    }
    // The loader sees every frame with a good CRC, and fw follows its block count after each one.
    loader_.onCrcFrame(f, state_.addr);
    state_.fw = loader_.blocks();
}

// The answer leaves a turnaround after the request's last stop bit, under the
// UID the device has once it has acted on the request.
void SimShutter::onPacketFrame(const SimTxGroup& frame, SimLine& line)
{
    SimPacket request;
    // A frame that does not read as a packet is ignored.
    if (!sim_readPacket(frame.bytes, request)) {
        return;
    }
    const std::vector<uint8_t> bytes = answer(request, frame.end);
    // The drop draw happens only when there is an answer, so the random stream advances once per
    // answer.
    if (!bytes.empty() && !dropsAnswer()) {
        line.answer(state_.uid, frame.end + SIM_TURNAROUND_NS, bytes);
    }
}

// The raw outputs of the engine are the same everywhere; the distributions of
// the standard library are not, so they are not used.
bool SimShutter::dropsAnswer()
{
    // drop is a percentage; the draw modulo 100 lies in 0..99, so drop=30 leaves out draws 0..29
    // and drop=100 leaves out all.
    return config_.drop > 0 && dropRandom_() % 100 < config_.drop;
}

std::vector<uint8_t> SimShutter::answer(const SimPacket& request, int64_t)
{
    // A shutter ignores the time and passes no DALI side.
    return sim_answerRequest(request, state_, config_);
}

static std::string orDash(int value)
{
    // -1 is written as "-", which readValue reads back as -1.
    return value < 0 ? "-" : std::to_string(value);
}

static std::string pair(const int (&values)[2])
{
    return std::to_string(values[0]) + "," + std::to_string(values[1]);
}

static std::string hexUid(uint32_t uid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(uid));
    return text;
}

std::string SimShutter::stateLine() const
{
    // patchen= is left out while 0, the fresh value it gets back when read.
    const std::string patchEn = state_.patchEn ? " patchen=" + std::to_string(state_.patchEn) : "";
    return unitStateLine("shutter") + patchEn + behaviourText();
}

std::string SimShutter::behaviourText() const
{
    std::string text;
    for (const std::string& word : config_.behaviour) {
        text += " " + word;
    }
    return text;
}

std::string SimShutter::unitStateLine(const char* kind) const
{
    const SimShutterState& s = state_;
    // readDeviceLine takes the words in any order.
    return "uid=" + hexUid(s.uid) + " kind=" + kind + " addr=" + std::to_string(s.addr) + " level=" + orDash(s.level) +
           " dmx=" + orDash(s.dmx) + " levels=" + std::to_string(s.levels) + " bad=" + std::to_string(s.bad) +
           " loss=" + std::to_string(s.loss) + " display=" + pair(s.display) + " limit=" + pair(s.limit) +
           " ver=" + std::to_string(s.verMajor) + "." + std::to_string(s.verMinor) +
           " identify=" + std::to_string(s.identify) + " fw=" + orDash(s.fw);
}

// DIR/<UID>.fw: what the loader holds, while it runs.
bool SimShutter::saveFiles(const std::string& dir) const
{
    // Without a running loader there is no file to write, and that counts as success.
    if (!loader_.running()) {
        return true;
    }
    std::string error;
    // sim_writeFile replaces the file whole or not at all; its error is printed and false
    // returned.
    if (!sim_writeFile(dir + "/" + hexUid(state_.uid) + ".fw", loader_.image(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}
