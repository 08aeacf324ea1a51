/*
 * Finds devices by repeated binary searches over the UID space. Each search sends compare packets
 * and narrows dAddrLo..dAddrHi by whether any byte answered. The UID a search settles on is muted,
 * registered and stored, and the next search begins. The bounds are shared file state written by
 * discoverySearch. discovery_mute_rec is written by the parser, installed at static
 * initialisation, and polled while a mute is sent.
 */
#include "devices/app_discovery.h"

#include <cstdio>

#include "devices/app_request.h"
#include "devices/devices.h"
#include "driver/timer.h"
#include "jobs/gui_state.h"
#include "platform/os_signal.h"
#include "protocol/cable.h"
#include "protocol/packet_parser.h"

uint32_t dAddrLo = 0;
uint32_t dAddrHi = 0;
uint32_t dAddr = 0;
std::atomic<uint32_t> discovery_mute_rec{0};

static const uint8_t STEP_MUTE = 0;
static const uint8_t STEP_START = 1;
static const uint8_t STEP_COMPARE = 2;

static const int START_SENDS = 5;
static const int PASSES_PER_DEVICE = 4;

namespace {
// Nothing ends the whole discovery, Unacknowledged counts a miss and searches again, and Muted
// keeps the UID.
enum class Pass { Nothing, Muted, Unacknowledged };
}  // namespace

static const PacketParserInstall parserInstall(ROUTE_DISCOVERY, app_discovery_parse);

void app_discovery_buildStart(Packet* p)
{
    const uint8_t payload[] = {CMD_DISCOVERY, STEP_START};
    app_request_build(p, UID_ALL, payload, sizeof payload);
}

void app_discovery_buildCompare(Packet* p, uint32_t addr)
{
    const uint8_t payload[] = {CMD_DISCOVERY,
                               STEP_COMPARE,
                               static_cast<uint8_t>(addr),
                               static_cast<uint8_t>(addr >> 8),
                               static_cast<uint8_t>(addr >> 16),
                               static_cast<uint8_t>(addr >> 24)};
    app_request_build(p, UID_ALL, payload, sizeof payload);
}

void app_discovery_buildMute(Packet* p, uint32_t uid)
{
    const uint8_t payload[] = {CMD_DISCOVERY, STEP_MUTE};
    app_request_build(p, uid, payload, sizeof payload);
}

void discovery_search_setup()
{
    dAddr = 0x80000000;
    dAddrHi = 0xFFFFFFFF;
    dAddrLo = 0;
}

int discoveryCompareAddr(uint32_t addr)
{
    Packet p;
    app_discovery_buildCompare(&p, addr);
    flushRxBuff();
    for (int t = 0; t < DISCOVERY_COMPARE_TRIES && !os_stopRequested(); ++t) {
        mySleep(45);
        // Each try flushes again, so only a byte heard after this send counts as the answer.
        flushRxBuff();
        cable_sendPacket(&p);
        if (cable_lost()) {
            return 0;
        }
        wait_us(44);
        if (waitForBreak(15)) {
            return 1;
        }
    }
    return 0;
}

// The mean of two UIDs, rounded down, in whatever order they stand.
static uint32_t midpoint(uint32_t a, uint32_t b) { return (a & b) + ((a ^ b) >> 1); }

uint32_t discoverySearch()
{
    dAddrHi = 0xFFFFFFFF;
    dAddrLo = 0;
    // With 36 compares, pStatusSt = k reaches pStatusTop 35 on the last one.
    pStatusTop = DISCOVERY_COMPARES - 1;
    for (int k = 0; k < DISCOVERY_COMPARES && !os_stopRequested(); ++k) {
        // A heard compare means some unmuted UID lies above dAddr, so the low bound moves past it;
        // silence means none does, so dAddr becomes the high bound.
        dAddr = midpoint(dAddrLo, dAddrHi);
        if (discoveryCompareAddr(dAddr)) {
            dAddrLo = dAddr + 1;
        } else {
            dAddrHi = dAddr;
        }
        pStatusSt = k;
        if (cable_lost()) {
            break;
        }
    }
    // For a single highest UID u the bounds meet at u within 32 compares, and the later compares
    // at u are silent, so dAddr ends at u; a search that hears nothing ends at 0.
    return dAddr;
}

int app_discovery_send_mute_packet(Packet* packet, uint32_t uid)
{
    // Only an acknowledgement from uid itself counts: alsoUid 0 never matches, and nothing is
    // called between sends.
    const AppAwait await{&discovery_mute_rec, uid, 0, app_pauseMySleep15, nullptr};
    return app_request_sendAwait(packet, await) ? 1 : -1;
}

void app_discovery_parse(Packet* packet)
{
    std::printf("app_discovery_parse\n");
    // Broadcast or free-UID sources and answers shorter than 2 bytes are rejected; step 0 in
    // data[1] marks a mute acknowledgement.
    if (app_request_isAnswer(packet, 2) && packet->data()[1] == STEP_MUTE) {
        discovery_mute_rec = packet->src();
    }
}

// Makes every device take part again.
static void announceStart()
{
    Packet p;
    app_discovery_buildStart(&p);
    flushRxBuff();
    for (int i = 0; i < START_SENDS && !os_stopRequested(); ++i) {
        cable_sendPacket(&p);
        mySleep(10);
    }
    std::printf("\ndiscovery:\n");
    mySleep(3);
}

// One search and the mute of what it found; *found is the UID found.
static Pass runPass(uint32_t* found)
{
    // Read as signed, so 0 from a silent search, or any result with bit 31 set, means no device.
    const auto g = static_cast<int32_t>(discoverySearch());
    if (cable_lost()) {
        return Pass::Nothing;  // the cable layer has told why
    }
    if (os_stopRequested()) {
        return Pass::Nothing;  // the search was cut short: what it holds is no UID
    }
    if (g <= 0) {
        std::printf("No device.\n");
        return Pass::Nothing;
    }
    const auto uid = static_cast<uint32_t>(g);
    std::printf("  found=%08X\n", uid);
    *found = uid;
    Packet p;
    app_discovery_buildMute(&p, uid);
    if (app_discovery_send_mute_packet(&p, uid) != 1) {
        if (cable_lost()) {
            return Pass::Nothing;
        }
        std::printf("          not responding\n");
        return Pass::Unacknowledged;
    }
    return Pass::Muted;
}

// Counts the passes whose found UID did not acknowledge its mute.
struct MissCount {
    uint32_t lastUid = 0;
    int sameUid = 0;
    int total = 0;

    // Records a miss of uid; true when the discovery must end.
    bool record(uint32_t uid)
    {
        // Only consecutive misses on one UID build the run: misses on A, A, then B leave sameUid
        // at 1, while total counts all three.
        sameUid = uid == lastUid ? sameUid + 1 : 1;
        lastUid = uid;
        ++total;
        if (sameUid == DISCOVERY_SAME_UID_MISSES) {
            std::printf("Discovery ended: %08X answers but does not acknowledge its mute.\n", uid);
            return true;
        }
        if (total == DISCOVERY_MISS_BUDGET) {
            std::printf("Discovery ended: %d found UIDs did not acknowledge their mute.\n", total);
            return true;
        }
        return false;
    }
};

// Passes until a search finds nothing, max devices are found, the pass budget
// of 4 x max is spent, or the unacknowledged passes reach their bounds.
static int runPasses(uint32_t* values, int max)
{
    // Widened before multiplying so a large max cannot overflow; max 10 allows 40 passes.
    const int64_t passLimit = static_cast<int64_t>(PASSES_PER_DEVICE) * max;
    int count = 0;
    int64_t passes = 0;
    MissCount misses;
    do {
        uint32_t uid = 0;
        const Pass pass = runPass(&uid);
        if (pass == Pass::Nothing) {
            break;
        }
        if (pass == Pass::Unacknowledged) {
            // A miss only ever raises passes from 0 to 1, so misses alone never spend the pass
            // budget; MissCount bounds them instead.
            passes = passes == 0 ? 1 : passes;
            if (misses.record(uid)) {
                break;
            }
            continue;
        }
        // A muted UID breaks any run of same-UID misses; the total of misses is kept.
        misses.sameUid = 0;
        addDevUID(uid);
        values[count++] = uid;
        // The pass that fills values is not counted, because the loop test already ends it on
        // count == max.
        if (count < max) {
            ++passes;
        }
    } while (passes < passLimit && count < max);
    return count;
}

int app_discovery(uint32_t* values, int max)
{
    if (cable_open() < 0) {
        cable_free();  // the next job tries the cable again
        return 0;
    }
    announceStart();
    // With max 0 or less, the start is still announced, but no search runs.
    const int count = max > 0 ? runPasses(values, max) : 0;
    cable_free();
    return count;
}
