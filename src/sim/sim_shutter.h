// A simulated shutter: takes its level from level frames sent to its DMX
// address or to all, notes the value plain DMX frames carry in its slot, runs
// its firmware loader (sim_loader.h) and answers request packets
// (sim_requests.h). A converter (sim_converter.h) is built on it.
#pragma once

#include <random>

#include "sim/sim_device.h"
#include "sim/sim_loader.h"
#include "sim/sim_packet.h"

struct SimShutterState {
    uint32_t uid = 0;     // its UID now (a UID assignment changes it)
    int addr = 0;
    int verMajor = 0;
    int verMinor = 0;
    int level = -1;       // last level set by a level frame; -1 none yet
    int dmx = -1;         // last plain DMX value seen at addr; -1 none yet
    unsigned levels = 0;  // level frames accepted
    unsigned bad = 0;     // frames seen with a wrong CRC
    int loss = 0;         // loss-of-DMX mode
    int display[2] = {0, 0};
    int limit[2] = {0, 0};
    int patchEn = 0;
    unsigned identify = 0;  // identify requests answered
    bool muted = false;     // stays out of discovery compares
    int fw = -1;            // distinct firmware blocks its loader holds; -1 not in the loader
};

// The state of a device of this description as it leaves the factory.
SimShutterState sim_freshState(const SimShutterConfig& config);

class SimShutter : public SimDevice {
public:
    explicit SimShutter(const SimShutterConfig& config);
    uint32_t uid() const override { return state_.uid; }
    void onFrame(const SimTxGroup& frame, SimLine& line) override;
    // "uid=... kind=shutter ..." (sim_saved.h has every field); patchen= only
    // when a setup write set it, then the behaviour options of its directive.
    std::string stateLine() const override;
    bool saveFiles(const std::string& dir) const override;
    void restore(const SimSavedDevice& saved) override;
    const SimShutterState& state() const { return state_; }

protected:
    // Acts on a request packet whose last stop bit passed at now; the bytes
    // it answers with (empty: none).
    virtual std::vector<uint8_t> answer(const SimPacket& request, int64_t now);
    // Its state line as a device of this kind, without the behaviour options.
    std::string unitStateLine(const char* kind) const;
    // " silent busy=500 ...": the behaviour options of its directive.
    std::string behaviourText() const;
    SimShutterConfig config_;
    SimShutterState state_;

private:
    void onCrcFrame(const std::vector<uint8_t>& f);
    void onPacketFrame(const SimTxGroup& frame, SimLine& line);
    // Whether the answer at hand is one of those it leaves out (drop=P).
    bool dropsAnswer();
    SimLoader loader_;
    std::mt19937_64 dropRandom_;
};
