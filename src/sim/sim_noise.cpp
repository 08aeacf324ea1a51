#include "sim/sim_noise.h"

#include "sim/sim_line.h"

static constexpr uint64_t NOISE_SEED = 0x5EED0F11E;
static constexpr int64_t SECOND_NS = 1000000000;

SimNoise::SimNoise(unsigned perSecond) : random_(NOISE_SEED), nextAt_(SIM_NEVER)
{
    if (perSecond > 0) {
        period_ = SECOND_NS / perSecond;
        draw();
    }
}

void SimNoise::pass()
{
    if (period_ > 0) {
        ++slot_;
        draw();
    }
}

// The raw outputs of the engine are the same everywhere; the distributions of
// the standard library are not, so they are not used.
void SimNoise::draw()
{
    nextAt_ = slot_ * period_ + static_cast<int64_t>(random_() % static_cast<uint64_t>(period_));
    nextValue_ = static_cast<uint8_t>(random_());
}
