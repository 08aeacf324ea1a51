// A device hanging on the simulated line. It sees every frame the controller
// completes on the line, at the moment its last stop bit has passed, and may
// send bytes back through the line's answer(). Each kind of device lives in a
// file of its own; sim_makeDevices builds them from the line's description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_line.h"

struct SimSavedDevice;

class SimDevice {
public:
    virtual ~SimDevice() = default;
    virtual uint32_t uid() const = 0;
    // A complete frame (frame.end is now); answers go through line.answer.
    virtual void onFrame(const SimTxGroup& frame, SimLine& line) = 0;
    // Its line of state.txt, without the newline.
    virtual std::string stateLine() const = 0;
    // The lines that follow it in state.txt, for what hangs behind it (none by
    // default).
    virtual std::vector<std::string> partLines() const { return {}; }
    // Writes the files it keeps beside state.txt in dir (none by default);
    // false when one cannot be written, which it reports on standard error
    // as "PATH:LINE: cannot be written (REASON)".
    virtual bool saveFiles(const std::string&) const { return true; }
    // Takes over what an earlier run left of it in state.txt (sim_saved.h);
    // nothing by default.
    virtual void restore(const SimSavedDevice&) {}
};

std::vector<std::unique_ptr<SimDevice>> sim_makeDevices(const SimConfig& config);
