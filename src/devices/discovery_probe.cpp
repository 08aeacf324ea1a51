#include "devices/discovery_probe.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "devices/app_discovery.h"
#include "devices/app_request.h"
#include "driver/ftdi.h"
#include "driver/timer.h"
#include "protocol/cable.h"
#include "protocol/packet_parser.h"

static const int START_SENDS = 5;
static const int LISTEN_MS = 15;
// Polls of 17 ms after each mute: the acknowledgement follows the request
// within a few milliseconds.
static const int MUTE_POLLS = 3;
// Of a try, the part in which a stray byte passes for an answer: the frame,
// the settling and the listening window, in seconds.
static const double TRY_EXPOSURE_S = 0.025;
// An answer that is a stray byte ends a search on a UID nobody has: the
// compares made above it, a mute nobody acknowledges and a sure compare are
// lost, about this many tries. A plain compare asks for as many hearings as
// make the fewest tries, weighing that loss against one more try for every
// answered compare.
static const double STRAY_ANSWER_TRIES = 18;
// A sure compare ends searches and judges devices: it asks for as many
// hearings as make a stray answer this rare.
static const double SURE_FALSE_ANSWER_CHANCE = 0.002;
static const int MOST_CONFIRMATIONS = 6;
// The chance of a stray byte in a try that is assumed once a compare was
// heard where no device was, before any stray byte was counted.
static const double SHOWN_STRAY_CHANCE = 0.05;
// A plain compare that was heard once stays answered until this many of its
// tries were silent.
static const int SILENT_AFTER_HEARD = 2;

// Counts the bytes that arrive within ms milliseconds; true as soon as they
// are more than the line's own echo.
static bool listen(int ms, int echoBytes)
{
    const int deadline = tim_setTimeout(ms);
    int heard = 0;
    while (!tim_isTimeout(deadline)) {
        uint8_t buffer[64];
        const int got = devRead(buffer, sizeof buffer);
        if (got > 0 && (heard += got) > echoBytes) {
            return true;
        }
    }
    return false;
}

// Sends p throwing away what waited after its break; what was thrown away
// beyond the line's own bytes counts as stray bytes in the time watched.
static void sendWatched(ProbeLine& line, Packet* p, int* discarded)
{
    const int64_t before = clock_gettime_us();
    cable_sendPacketFresh(p, discarded);
    line.watchedUs += clock_gettime_us() - before;
    line.strayBytes += std::max(0, *discarded - line.ownBytes);
}

void probe_start(ProbeLine& line)
{
    Packet start;
    app_discovery_buildStart(&start);
    Packet compare;
    app_discovery_buildCompare(&compare, 0);
    flushRxBuff();
    int fewestHeard = INT_MAX;
    int fewestOwn = INT_MAX;
    for (int i = 0; i < START_SENDS; ++i) {
        int discarded = 0;
        cable_sendPacketFresh(&start, &discarded);
        mySleep(10);
        fewestOwn = std::min(fewestOwn, discarded);
        fewestHeard = std::min(fewestHeard, discardInput());
    }
    line.ownBytes = fewestOwn;
    line.echoBytes = fewestHeard > 0 ? fewestHeard + compare.size() - start.size() : 0;
    std::printf("\ndiscovery:\n");
    mySleep(3);
}

static bool tryOnce(ProbeLine& line, Packet* compare)
{
    mySleep(45);
    flushRxBuff();
    int discarded = 0;
    sendWatched(line, compare, &discarded);
    wait_us(44);
    ++line.counts.tries;
    return listen(LISTEN_MS, line.echoBytes);
}

double probe_strayRate(const ProbeLine& line)
{
    return line.watchedUs > 0 ? line.strayBytes * 1e6 / static_cast<double>(line.watchedUs) : 0.0;
}

// The chance that a plain compare where no device is counts as answered when
// an answer needs `need` hearings and a try hears a stray byte with chance p:
// the first try hears one, then need - 1 more come before two silent tries.
static double plainFalseAnswer(int need, double p)
{
    return need == 1 ? p : std::pow(p, need) * (1 + (need - 1) * (1 - p));
}

// The same for a sure compare: need hearings before PROBE_SURE_TRIES silent
// tries.
static double sureFalseAnswer(int need, double p)
{
    double chance = 0;
    double ways = 1;  // (need - 1 + silent) choose silent
    for (int silent = 0; silent < PROBE_SURE_TRIES; ++silent) {
        chance += ways * std::pow(p, need) * std::pow(1 - p, silent);
        ways = ways * (need + silent) / (silent + 1);
    }
    return chance;
}

// The chance that a try hears a stray byte.
static double strayChance(const ProbeLine& line)
{
    const double p = 1 - std::exp(-probe_strayRate(line) * TRY_EXPOSURE_S);
    return line.strayShown ? std::max(p, SHOWN_STRAY_CHANCE) : p;
}

int probe_confirmations(const ProbeLine& line, bool sure)
{
    const double p = strayChance(line);
    int best = 1;
    for (int need = 2; need <= MOST_CONFIRMATIONS; ++need) {
        const double cost = need - 1 + plainFalseAnswer(need, p) * STRAY_ANSWER_TRIES;
        if (cost < best - 1 + plainFalseAnswer(best, p) * STRAY_ANSWER_TRIES) {
            best = need;
        }
    }
    while (sure && best < MOST_CONFIRMATIONS && sureFalseAnswer(best, p) > SURE_FALSE_ANSWER_CHANCE) {
        ++best;
    }
    return best;
}

bool probe_compare(ProbeLine& line, uint32_t addr, bool sure)
{
    Packet p;
    app_discovery_buildCompare(&p, addr);
    ++line.counts.compares;
    const int need = probe_confirmations(line, sure);
    int heard = 0;
    int silent = 0;
    for (;;) {
        if (tryOnce(line, &p)) {
            ++heard;
        } else {
            ++silent;
        }
        if (heard >= need) {
            return true;
        }
        const int silentLimit = sure ? PROBE_SURE_TRIES : heard == 0 ? 1 : SILENT_AFTER_HEARD;
        if (silent >= silentLimit) {
            return false;
        }
    }
}

// Throws away what waits and what the receiver holds: nothing from before a
// request answers it, and a packet a stray byte damaged would keep the
// receiver waiting for bytes it counts as its own, the answer among them.
static void forgetInput()
{
    flushRxBuff();
    while (received > 0) {
        shiftData();
    }
}

bool probe_mute(ProbeLine& line, uint32_t uid)
{
    Packet p;
    app_discovery_buildMute(&p, uid);
    const AppAwait await{&discovery_mute_rec, uid, 0, app_pauseMySleep15, nullptr};
    ++line.counts.mutes;
    for (int send = 0; send < APP_SEND_TRIES; ++send) {
        forgetInput();
        if (app_request_sendAwaitPolls(&p, await, 1, MUTE_POLLS)) {
            return true;
        }
    }
    ++line.counts.unacknowledged;
    return false;
}
