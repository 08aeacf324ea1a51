// The DALI lamps behind a simulated converter. Lamp i starts with the short
// address i (below 64; from 64 on none, 255, as DALI has only 64), a long
// address drawn from the converter's generator, and the parameters a DALI lamp
// leaves the factory with: physical minimum and minimum level 85, maximum,
// power-on and system-failure level 254, fade time 0 and fade rate 7.
// The generator starts from a fixed seed mixed with the converter's UID from
// the description, so every run draws the same addresses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

constexpr int SIM_DALI_SHORTS = 64;
constexpr int SIM_NO_SHORT = 255;
constexpr uint32_t SIM_NO_LONG = 0xFFFFFF;

enum SimLampParam : size_t {
    SIM_PHYS_MIN,
    SIM_LEVEL_MAX,
    SIM_LEVEL_MIN,
    SIM_LEVEL_POWER_ON,
    SIM_LEVEL_FAIL,
    SIM_FADE,
    SIM_LAMP_PARAMS,
};

struct SimLamp {
    int shortAddr = SIM_NO_SHORT;
    uint32_t longAddr = SIM_NO_LONG;  // 24 bits
    std::array<uint8_t, SIM_LAMP_PARAMS> param{};
    bool stuck = false;       // refuses parameter writes
    bool stuckShort = false;  // refuses a new short address
};

// The generator of a converter with this UID.
std::minstd_rand sim_lampGenerator(uint32_t uid);
// The generator of a converter with this UID whose lamps have these long
// addresses: another for every other set of addresses, so that a line
// rebuilt from state.txt draws anew.
std::minstd_rand sim_lampGeneratorAfter(uint32_t uid, const std::vector<SimLamp>& lamps);
// count lamps as they leave the factory, the ones in stuck refusing writes.
std::vector<SimLamp> sim_newLamps(int count, const std::vector<int>& stuck, std::minstd_rand& random);
// Every lamp draws a new long address: 24 bits, never FFFFFF, none twice.
void sim_drawLongAddresses(std::vector<SimLamp>& lamps, std::minstd_rand& random);
// Its line of state.txt: "lamp conv=UID idx=I short=S long=HEX6 phys=P max=A
// min=B on=C fail=D fade=HEX2".
std::string sim_lampLine(uint32_t converter, size_t index, const SimLamp& lamp);
