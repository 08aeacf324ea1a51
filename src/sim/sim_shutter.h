// A simulated shutter: takes its level from level frames sent to its DMX
// address or to all, and notes the value plain DMX frames carry in its slot.
#pragma once

#include "sim/sim_device.h"

struct SimShutterState {
    uint32_t uid = 0;
    int addr = 0;
    int verMajor = 0;
    int verMinor = 0;
    int level = -1;       // last level set by a level frame; -1 none yet
    int dmx = -1;         // last plain DMX value seen at addr; -1 none yet
    unsigned levels = 0;  // level frames accepted
    unsigned bad = 0;     // frames seen with a wrong CRC
};

class SimShutter : public SimDevice {
public:
    explicit SimShutter(const SimShutterConfig& config);
    uint32_t uid() const override { return state_.uid; }
    void onFrame(const SimTxGroup& frame, SimLine& line) override;
    std::string stateLine() const override;
    const SimShutterState& state() const { return state_; }

private:
    void onCrcFrame(const std::vector<uint8_t>& f);
    SimShutterState state_;
};
