/*
 * DALI request payloads are interpreted on a converter's DALI state. sim_daliRequest checks the
 * framing, then operate picks a handler by operation and argument count. A handler returns an
 * empty payload when there is no answer. busyUntil carries the busy window from search, randomize
 * and read start to the status request. readLamp links a read start to the later fetch, so a fetch
 * answers nothing until a read has been started.
 */
#include "sim/sim_dali.h"

namespace {

enum : uint8_t {
    CMD_APPLICATION = 3,
    OP_RANDOMIZE = 1,
    OP_SEARCH = 2,
    OP_STATUS = 3,
    OP_ENTRY = 4,
    OP_PARAMS = 5,
    OP_WRITE = 6,
    ALL_LAMPS = 254,
    STATUS_IDLE = 0,
    STATUS_BUSY = 1,
};

constexpr size_t COUNT_AT = 2;
constexpr size_t OPERATION_AT = 3;
constexpr size_t HIGHEST_DMX_ADDRESS = 512;
constexpr int64_t MS_NS = 1000000;

using Bytes = std::vector<uint8_t>;

// The DALI payload of an answer: 3, 0x30, count, operation, arguments.
Bytes daliAnswer(uint8_t operation, std::initializer_list<uint8_t> arguments = {})
{
    // The count byte covers the operation byte plus its arguments; status with two arguments gets
    // count 3.
    Bytes answer = {CMD_APPLICATION, SIM_APP_DALI, static_cast<uint8_t>(1 + arguments.size()), operation};
    for (uint8_t a : arguments) {
        answer.push_back(a);
    }
    return answer;
}

SimLamp* lampAt(SimDaliState& s, uint8_t index)
{
    return index < s.lamps.size() ? &s.lamps[index] : nullptr;
}

Bytes startBusy(SimDaliState& s, uint8_t operation, int64_t now)
{
    // Each busy operation restarts the window from now; with busyNs 0, the status check now <
    // busyUntil is false at once, so the converter is never reported busy.
    s.busyUntil = now + s.busyNs;
    return daliAnswer(operation);
}

Bytes status(const SimDaliState& s, int64_t now)
{
    // With busy=500 and a search at t = 0, a status at 499 ms reports 1 and one at 500 ms reports
    // 0.
    const uint8_t busy = now < s.busyUntil ? STATUS_BUSY : STATUS_IDLE;
    return daliAnswer(OP_STATUS, {busy, static_cast<uint8_t>(s.lamps.size())});
}

Bytes entry(SimDaliState& s, uint8_t index)
{
    const SimLamp* lamp = lampAt(s, index);
    if (!lamp) {
        return {};
    }
    const uint32_t l = lamp->longAddr;
    // Only the low 24 bits of the long address are sent, low byte first: 0x123456 goes out as
    // 0x56, 0x34, 0x12.
    return daliAnswer(OP_ENTRY, {index, static_cast<uint8_t>(lamp->shortAddr), static_cast<uint8_t>(l),
                                 static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(l >> 16)});
}

Bytes setShort(SimDaliState& s, uint8_t index, uint8_t shortAddr)
{
    SimLamp* lamp = lampAt(s, index);
    // 255 (SIM_NO_SHORT) clears the short address; an index past the lamps, or a short address of
    // 64..254, gets no answer at all.
    if (!lamp || (shortAddr >= SIM_DALI_SHORTS && shortAddr != SIM_NO_SHORT)) {
        return {};
    }
    // A lamp with a stuck short address keeps its old one, but the write is still acknowledged.
    if (!lamp->stuckShort) {
        lamp->shortAddr = shortAddr;
    }
    return daliAnswer(OP_ENTRY);
}

Bytes startRead(SimDaliState& s, uint8_t index, int64_t now)
{
    if (!lampAt(s, index)) {
        return {};
    }
    // The second argument is never read; only the index is remembered for the next fetch.
    s.readLamp = index;
    return startBusy(s, OP_PARAMS, now);
}

Bytes fetch(SimDaliState& s)
{
    if (s.readLamp < 0) {
        return {};
    }
    const auto& p = s.lamps[static_cast<size_t>(s.readLamp)].param;
    return daliAnswer(OP_PARAMS, {static_cast<uint8_t>(s.readLamp), p[SIM_PHYS_MIN], p[SIM_LEVEL_MAX],
                                  p[SIM_LEVEL_MIN], p[SIM_LEVEL_POWER_ON], p[SIM_LEVEL_FAIL], p[SIM_FADE]});
}

void writeLamp(SimLamp& lamp, const uint8_t* levels)
{
    if (!lamp.stuck) {
        // levels[0] lands in SIM_LEVEL_MAX and the rest follow in order, so entries before
        // SIM_LEVEL_MAX (physMin) are never written.
        for (size_t i = SIM_LEVEL_MAX; i < SIM_LAMP_PARAMS; ++i) {
            lamp.param[i] = levels[i - SIM_LEVEL_MAX];
        }
    }
}

// args: the entry index, then levelMax, levelMin, levelPowerOn, levelFail, fade.
Bytes write(SimDaliState& s, const uint8_t* args)
{
    // Index 254 writes every lamp and is acknowledged even when the converter has no lamps.
    if (args[0] == ALL_LAMPS) {
        for (SimLamp& lamp : s.lamps) {
            writeLamp(lamp, args + 1);
        }
        return daliAnswer(OP_WRITE);
    }
    SimLamp* lamp = lampAt(s, args[0]);
    if (!lamp) {
        return {};
    }
    writeLamp(*lamp, args + 1);
    return daliAnswer(OP_WRITE);
}

// The operation with its arguments (argc of them at args).
Bytes operate(SimDaliState& s, uint8_t operation, const uint8_t* args, size_t argc, int64_t now)
{
    // The same operation with another argument count goes to another handler, as with 4 and 5; any
    // other combination gets no answer.
    if (operation == OP_RANDOMIZE && argc == 0) {
        // New long addresses are drawn before the busy window starts, so a status request during
        // the window already sees the new entries.
        sim_drawLongAddresses(s.lamps, s.random);
        return startBusy(s, operation, now);
    }
    if (operation == OP_SEARCH && argc == 0) {
        return startBusy(s, operation, now);
    }
    if (operation == OP_STATUS && argc == 0) {
        return status(s, now);
    }
    if (operation == OP_ENTRY && argc == 1) {
        return entry(s, args[0]);
    }
    if (operation == OP_ENTRY && argc == 2) {
        return setShort(s, args[0], args[1]);
    }
    if (operation == OP_PARAMS && argc == 2) {
        return startRead(s, args[0], now);
    }
    if (operation == OP_PARAMS && argc == 0) {
        return fetch(s);
    }
    return operation == OP_WRITE && argc == 6 ? write(s, args) : Bytes{};
}

}  // namespace

SimDaliState sim_newDali(const SimConverterConfig& config)
{
    SimDaliState s;
    s.random = sim_lampGenerator(config.device.uid);
    s.lamps = sim_newLamps(config.lamps, config.stuck, s.random);
    // .at throws std::out_of_range for an index that is not below the lamp count.
    for (int i : config.stuckShort) {
        s.lamps.at(static_cast<size_t>(i)).stuckShort = true;
    }
    for (int i : config.stuckPatch) {
        s.stuckPatch.at(static_cast<size_t>(i)) = true;
    }
    // Even 3600000 ms becomes 3.6e12 ns, which fits easily in int64_t.
    s.busyNs = static_cast<int64_t>(config.busyMs) * MS_NS;
    // For addr = 510 and 4 lamps, the patch is 510, 511, 512, 0: the fourth address, 513, is past
    // 512.
    for (size_t i = 0; i < s.lamps.size() && i < SIM_PATCH_SIZE; ++i) {
        const size_t addr = static_cast<size_t>(config.device.addr) + i;
        s.patch[i] = addr <= HIGHEST_DMX_ADDRESS ? static_cast<uint16_t>(addr) : 0;
    }
    return s;
}

bool sim_isDaliRequest(const std::vector<uint8_t>& data)
{
    return data.size() >= 2 && data[0] == CMD_APPLICATION && data[1] == SIM_APP_DALI;
}

Bytes sim_daliRequest(const Bytes& data, SimDaliState& s, int64_t now)
{
    // The payload must hold the operation byte and count - 1 arguments after it: count 3 needs at
    // least 6 bytes. Bytes beyond that are ignored.
    if (!sim_isDaliRequest(data) || data.size() <= OPERATION_AT || data[COUNT_AT] == 0 ||
        data.size() < OPERATION_AT + data[COUNT_AT]) {
        return {};
    }
    const size_t argc = data[COUNT_AT] - 1u;
    return operate(s, data[OPERATION_AT], data.data() + OPERATION_AT + 1, argc, now);
}
