/*
 * Turns one request packet into a device's answer bytes while updating its state.
 * sim_answerRequest drops empty payloads, and actOn dispatches on the command byte. Discovery
 * accepts the device's UID or all, DALI requests go to the DALI side when there is one, and setup
 * and application need the exact UID. Replies go to the request's source, with the device's
 * present UID as their source.
 */
#include "sim/sim_requests.h"

#include "sim/sim_setup.h"

namespace {

enum : uint8_t {
    CMD_SETUP = 1,
    CMD_DISCOVERY = 2,
    CMD_APPLICATION = 3,
    DISCOVERY_MUTE = 0,
    DISCOVERY_START = 1,
    DISCOVERY_COMPARE = 2,
    APP_UID = 0x10,
    APP_UID_DONE = 0x11,
    APP_IDENTIFY = 0x20,
};

using Bytes = std::vector<uint8_t>;

uint32_t get32(const Bytes& b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

Bytes reply(const SimPacket& request, const SimShutterState& s, Bytes payload)
{
    return sim_packetBytes(SimPacket{request.src, s.uid, std::move(payload)});
}

Bytes discovery(const SimPacket& p, SimShutterState& s, const SimShutterConfig& behaviour)
{
    const bool toAll = p.dest == SIM_UID_ALL;
    if (p.data.size() < 2 || (!toAll && p.dest != s.uid)) {
        return {};
    }
    const uint8_t step = p.data[1];
    if (step == DISCOVERY_START) {
        s.muted = false;
    } else if (step == DISCOVERY_COMPARE && p.data.size() >= 6 && !s.muted && s.uid > get32(p.data, 2)) {
        return SIM_COMPARE_ANSWER;
    } else if (step == DISCOVERY_MUTE && !toAll && !behaviour.nomute) {
        s.muted = true;
        return reply(p, s, {CMD_DISCOVERY, DISCOVERY_MUTE});
    }
    return {};
}

Bytes setup(const SimPacket& p, SimShutterState& s, const SimShutterConfig& behaviour, SimDaliState* dali)
{
    // The items after the command byte are applied first, so the answer reports the state after
    // the write; dali may be null.
    sim_applySetupItems(p.data.data() + 1, p.data.size() - 1, s, dali);
    Bytes answer = {CMD_SETUP};
    const Bytes items = sim_reportedItems(sim_setupItems(s, dali), behaviour.report);
    answer.insert(answer.end(), items.begin(), items.end());
    return reply(p, s, answer);
}

Bytes application(const SimPacket& p, SimShutterState& s)
{
    if (p.data.size() < 3) {
        return {};
    }
    if (p.data[1] == APP_IDENTIFY) {
        ++s.identify;
        return reply(p, s, {CMD_APPLICATION, APP_IDENTIFY, 0});
    }
    if (p.data[1] != APP_UID || p.data[2] != 4 || p.data.size() < 7) {
        return {};
    }
    const uint32_t uid = get32(p.data, 3);
    // 0 and the all-ones broadcast UID are refused.
    if (uid == 0 || uid == SIM_UID_ALL) {
        return {};
    }
    // The reply is built after this, so it already carries the new UID as its source.
    s.uid = uid;
    return reply(p, s, {CMD_APPLICATION, APP_UID_DONE, 0});
}

// To its UID or to all; one to all is not answered.
Bytes dali(const SimPacket& p, SimShutterState& s, SimDaliState& dali, int64_t now)
{
    const bool toAll = p.dest == SIM_UID_ALL;
    if (!toAll && p.dest != s.uid) {
        return {};
    }
    const Bytes answer = sim_daliRequest(p.data, dali, now);
    return toAll || answer.empty() ? Bytes{} : reply(p, s, answer);
}

}  // namespace

static Bytes actOn(const SimPacket& request, SimShutterState& state, const SimShutterConfig& behaviour,
                   SimDaliState* daliSide, int64_t now)
{
    const uint8_t command = request.data[0];
    if (command == CMD_DISCOVERY) {
        return discovery(request, state, behaviour);
    }
    // Checked before the UID test below, so DALI requests to all reach dali().
    if (daliSide && sim_isDaliRequest(request.data)) {
        return dali(request, state, *daliSide, now);
    }
    if (request.dest != state.uid) {
        return {};
    }
    if (command == CMD_SETUP) {
        return setup(request, state, behaviour, daliSide);
    }
    return command == CMD_APPLICATION ? application(request, state) : Bytes{};
}

Bytes sim_answerRequest(const SimPacket& request, SimShutterState& state, const SimShutterConfig& behaviour,
                        SimDaliState* dali, int64_t now)
{
    if (request.data.empty()) {
        return {};
    }
    // actOn runs even for a silent device, so its state still changes.
    Bytes answer = actOn(request, state, behaviour, dali, now);
    return behaviour.silent ? Bytes{} : answer;
}
