// Stray bytes on the receive side of a line: N a second, byte k at a random
// time within the k-th 1/N second of the line's clock, with a random value.
// The generator starts from a fixed seed, so every run sees the same bytes
// at the same times.
#pragma once

#include <cstdint>
#include <random>

class SimNoise {
public:
    // perSecond 0: no noise.
    explicit SimNoise(unsigned perSecond = 0);
    // Time of the next stray byte; SIM_NEVER without noise.
    int64_t nextAt() const { return nextAt_; }
    uint8_t nextValue() const { return nextValue_; }
    // Moves on to the byte after the next one.
    void pass();

private:
    void draw();
    std::mt19937_64 random_;
    int64_t period_ = 0;
    int64_t slot_ = 0;
    int64_t nextAt_;
    uint8_t nextValue_ = 0;
};
