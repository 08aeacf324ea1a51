#include "devices/discovery_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "devices/app_discovery.h"
#include "devices/app_request.h"
#include "driver/ftdi.h"
#include "driver/timer.h"
#include "platform/os_signal.h"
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
// compares made above it (about a dozen, each of about (need + 1) / 2 tries
// when an answer needs `need` hearings), a mute nobody acknowledges and a
// sure compare are lost. A plain compare asks for as many hearings as make
// the fewest tries, weighing that loss against one more try for every
// answered compare.
static const double COMPARES_LOST = 12;
static const double MUTE_AND_CHECK_TRIES = 15;
// A sure compare ends searches and judges devices: it asks for as many
// hearings as make a stray answer this rare.
static const double SURE_FALSE_ANSWER_CHANCE = 0.002;
static const int MOST_PLAIN_CONFIRMATIONS = 10;
static const int MOST_SURE_CONFIRMATIONS = 20;
// The chance of a stray byte in a try that is assumed once a compare was
// heard where no device was, before any stray byte was counted.
static const double SHOWN_STRAY_CHANCE = 0.05;
// A plain compare that was heard once stays answered until this many of its
// tries were silent.
static const int SILENT_AFTER_HEARD = 2;

namespace {

// Tells the controller's own frame, heard back on a line that echoes, from
// line activity: the frame's bytes in their order, behind the break heard as
// zero bytes, are the echo; any other byte, and every byte after the echo, is
// activity. A stray byte may take the place of an echoed one; then the next
// echoed byte counts as activity, as a stray byte would have anyway.
class EchoMatch {
public:
    EchoMatch(const Packet& frame, bool echo) : frame_(frame.bytes), size_(frame.size()), echo_(echo) {}
    // Whether byte b is activity beyond the echo.
    bool activity(uint8_t b)
    {
        if (!echo_) {
            return true;
        }
        if (matched_ < size_ && b == frame_[matched_]) {
            ++matched_;
            return false;
        }
        return matched_ > 0 || b != BREAK_HEARD;
    }
    bool wholeEcho() const { return matched_ == size_; }

private:
    static constexpr uint8_t BREAK_HEARD = 0x00;
    const uint8_t* frame_;
    int size_;
    bool echo_;
    int matched_ = 0;
};

// True when one of the bytes that wait is activity beyond the echo.
bool heardActivity(EchoMatch& match)
{
    uint8_t buffer[64];
    const int got = devRead(buffer, sizeof buffer);
    for (int i = 0; i < got; ++i) {
        if (match.activity(buffer[i])) {
            return true;
        }
    }
    return false;
}

// Listens ms milliseconds for activity beyond the echo of frame.
bool listen(int ms, const Packet& frame, bool echo)
{
    EchoMatch match(frame, echo);
    const int deadline = tim_setTimeout(ms);
    while (!tim_isTimeout(deadline)) {
        if (heardActivity(match)) {
            return true;
        }
    }
    return false;
}

// Whether the bytes that wait hold the whole frame in its order.
bool heardBack(const Packet& frame)
{
    EchoMatch match(frame, true);
    uint8_t buffer[64];
    for (int got = devRead(buffer, sizeof buffer); got > 0; got = devRead(buffer, sizeof buffer)) {
        for (int i = 0; i < got; ++i) {
            match.activity(buffer[i]);
        }
    }
    return match.wholeEcho();
}

}  // namespace

// Sends p throwing away what waited after its break; what was thrown away
// beyond the line's own bytes counts as stray bytes in the time watched.
static void sendWatched(ProbeLine& line, Packet* p, int* discarded)
{
    const int64_t before = clock_gettime_us();
    cable_sendPacketFresh(p, discarded);
    line.watchedUs += clock_gettime_us() - before;
    line.strayBytes += std::max(0, *discarded - line.ownBytes);
}

// The start request, which no device answers, shows whether the line echoes
// (it does when most sends come back whole) and, in the quiet before each
// break, the first stray bytes.
void probe_start(ProbeLine& line)
{
    Packet start;
    app_discovery_buildStart(&start);
    flushRxBuff();
    int echoed = 0;
    int discarded[START_SENDS] = {};
    int64_t watchedUs = 0;
    for (int i = 0; i < START_SENDS && !os_stopRequested(); ++i) {
        const int64_t before = clock_gettime_us();
        cable_sendPacketFresh(&start, &discarded[i]);
        watchedUs += clock_gettime_us() - before;
        mySleep(10);
        echoed += heardBack(start) ? 1 : 0;
    }
    line.echo = echoed > START_SENDS / 2;
    // On a line that echoes, the break comes back too and may be waiting
    // after it; on one that does not, whatever waits is stray.
    line.ownBytes = line.echo ? *std::min_element(discarded, discarded + START_SENDS) : 0;
    for (int d : discarded) {
        line.strayBytes += d - line.ownBytes;
    }
    line.watchedUs += watchedUs;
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
    return listen(LISTEN_MS, *compare, line.echo);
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

// The tries a plain compare costs beyond one when an answer needs `need`
// hearings: one more for each further hearing, and what a stray answer loses.
static double plainCost(int need, double p)
{
    const double lost = COMPARES_LOST * (need + 1) / 2 + MUTE_AND_CHECK_TRIES;
    return need - 1 + plainFalseAnswer(need, p) * lost;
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
    for (int need = 2; need <= MOST_PLAIN_CONFIRMATIONS; ++need) {
        if (plainCost(need, p) < plainCost(best, p)) {
            best = need;
        }
    }
    while (sure && best < MOST_SURE_CONFIRMATIONS && sureFalseAnswer(best, p) > SURE_FALSE_ANSWER_CHANCE) {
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
