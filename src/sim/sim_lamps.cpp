/*
 * Builds a converter's simulated lamps and their state lines. The generator is a fixed seed XORed
 * with the UID, optionally mixed with a hash of the current long addresses. sim_newLamps sets
 * short addresses, factory parameters and stuck flags, then draws every long address in index
 * order from the caller's generator.
 */
#include "sim/sim_lamps.h"

#include <algorithm>
#include <cstdio>

static constexpr uint32_t LAMP_SEED = 0x5EED1A;
// Indexed by SimLampParam, so the order must follow that enum.
static constexpr std::array<uint8_t, SIM_LAMP_PARAMS> FACTORY_PARAMS = {85, 254, 85, 254, 254, 0x07};

std::minstd_rand sim_lampGenerator(uint32_t uid)
{
    return std::minstd_rand(LAMP_SEED ^ uid);
}

std::minstd_rand sim_lampGeneratorAfter(uint32_t uid, const std::vector<SimLamp>& lamps)
{
    // FNV-1a over the addresses' bytes.
    uint32_t mix = 2166136261u;
    for (const SimLamp& lamp : lamps) {
        for (int shift = 0; shift < 24; shift += 8) {
            // Only the low three bytes of each address are mixed, lamp by lamp, so the same
            // addresses in another order give another generator.
            mix = (mix ^ ((lamp.longAddr >> shift) & 0xFF)) * 16777619u;
        }
    }
    return sim_lampGenerator(uid ^ mix);
}

std::vector<SimLamp> sim_newLamps(int count, const std::vector<int>& stuck, std::minstd_rand& random)
{
    std::vector<SimLamp> lamps(static_cast<size_t>(std::max(count, 0)));
    for (size_t i = 0; i < lamps.size(); ++i) {
        lamps[i].shortAddr = i < SIM_DALI_SHORTS ? static_cast<int>(i) : SIM_NO_SHORT;
        lamps[i].param = FACTORY_PARAMS;
    }
    for (int i : stuck) {
        if (i >= 0 && static_cast<size_t>(i) < lamps.size()) {
            lamps[static_cast<size_t>(i)].stuck = true;
        }
    }
    sim_drawLongAddresses(lamps, random);
    return lamps;
}

// The raw outputs of the engine are the same everywhere; the distributions of
// the standard library are not, so they are not used.
static uint32_t drawLong(std::minstd_rand& random)
{
    // minstd_rand yields 31-bit values, so dropping 7 bits leaves 24; the top output 0x7FFFFFFE
    // gives FFFFFF, which the caller rejects.
    return static_cast<uint32_t>(random() >> 7) & SIM_NO_LONG;
}

void sim_drawLongAddresses(std::vector<SimLamp>& lamps, std::minstd_rand& random)
{
    for (size_t i = 0; i < lamps.size(); ++i) {
        uint32_t drawn = drawLong(random);
        // Only earlier lamps are compared, as later ones are overwritten anyway; every rejected
        // draw advances the generator and so shifts all later addresses.
        while (drawn == SIM_NO_LONG ||
               std::any_of(lamps.begin(), lamps.begin() + static_cast<std::ptrdiff_t>(i),
                           [drawn](const SimLamp& other) { return other.longAddr == drawn; })) {
            drawn = drawLong(random);
        }
        lamps[i].longAddr = drawn;
    }
}

std::string sim_lampLine(uint32_t converter, size_t index, const SimLamp& lamp)
{
    const auto& p = lamp.param;
    char text[160];
    std::snprintf(text, sizeof text, "lamp conv=%08X idx=%zu short=%d long=%06X phys=%d max=%d min=%d on=%d fail=%d fade=%02X",
                  static_cast<unsigned>(converter), index, lamp.shortAddr, static_cast<unsigned>(lamp.longAddr),
                  p[SIM_PHYS_MIN], p[SIM_LEVEL_MAX], p[SIM_LEVEL_MIN], p[SIM_LEVEL_POWER_ON], p[SIM_LEVEL_FAIL],
                  p[SIM_FADE]);
    return text;
}
