// A simulated DMX-to-DALI converter: everything a shutter does (sim_shutter.h),
// and a DALI side (sim_dali.h) with its lamps and patch, reached through DALI
// requests and the setup items 4, 6 and 7 (sim_setup.h).
#pragma once

#include "sim/sim_dali.h"
#include "sim/sim_shutter.h"

struct SimConverterState {
    SimShutterState device;  // what it shares with a shutter
    SimDaliState dali;
};

class SimConverter : public SimShutter {
public:
    explicit SimConverter(const SimConverterConfig& config);
    // "uid=... kind=converter ..." with the shutter's fields, then
    // "dali=K patchen=E patch=S:D,..." (the non-zero patch elements as short
    // address:DMX address; "-" when all are 0) and the behaviour options of
    // its directive.
    std::string stateLine() const override;
    // One line per lamp (sim_lampLine).
    std::vector<std::string> partLines() const override;
    // Also the patch and the lamps that state.txt lists; the next randomize
    // draws from a generator seeded with the lamps' long addresses.
    void restore(const SimSavedDevice& saved) override;
    SimConverterState converterState() const { return {state_, dali_}; }

protected:
    std::vector<uint8_t> answer(const SimPacket& request, int64_t now) override;

private:
    SimDaliState dali_;
    bool daliSilent_;  // acts on DALI requests but answers none
};
