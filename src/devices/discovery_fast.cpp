#include "devices/discovery_fast.h"

#include <algorithm>
#include <cstdio>

#include "devices/devices.h"
#include "platform/os_signal.h"
#include "protocol/cable.h"

namespace {

constexpr uint32_t TOP_UID = 0xFFFFFFFE;  // UID FFFFFFFF addresses every device
// The first search starts with the compare at the middle of the UID space.
constexpr uint64_t FIRST_STEP = 0x80000000;
// Steps below `hi` before a search asks whether anybody is left at all, and
// how much wider each is than the one before.
constexpr int GALLOP_STEPS = 3;
constexpr uint64_t GALLOP_GROWTH = 4;
constexpr uint64_t WIDEST_STEP = 0x100000000;
// Answered compares a search keeps; beyond them it forgets the lowest.
constexpr int KEPT_ANSWERS = 64;

ProbeCounts lastCounts;

// Where the discovery stands between searches.
struct Walk {
    const uint32_t* found = nullptr;  // the UIDs found so far
    int count = 0;
    uint32_t hi = TOP_UID;    // no unmuted device above hi, as the compares said
    uint32_t last = 0;        // the UID found last; 0 none yet
    uint32_t gaps[2] = {};    // the last two gaps between devices found in a row
    int misses = 0;           // mutes nobody acknowledged since the last device found
    uint32_t suspect = 0;     // the UID that answered compares but not its mute
    int suspectMisses = 0;

    bool isFound(uint32_t uid) const { return std::find(found, found + count, uid) != found + count; }
};

// The compares of one search that were answered, lowest first; each lies
// below the search's hi.
class Answered {
public:
    bool empty() const { return count_ == 0; }
    uint32_t top() const { return at_[count_ - 1]; }
    void pop() { --count_; }
    void push(uint32_t addr)
    {
        if (count_ == KEPT_ANSWERS) {
            std::copy(at_ + 1, at_ + KEPT_ANSWERS, at_);
            --count_;
        }
        at_[count_++] = addr;
    }

private:
    uint32_t at_[KEPT_ANSWERS] = {};
    int count_ = 0;
};

enum class Outcome { Found, NoneLeft, GiveUp };

// The first step below hi: the middle of the UID space before any device is
// found; right below the device found first (UIDs cluster); then as wide as
// the wider of the last two gaps.
uint64_t firstStep(const Walk& w)
{
    if (w.count == 0) {
        return FIRST_STEP;
    }
    return std::max<uint64_t>(1, std::max(w.gaps[0], w.gaps[1]));
}

// A silent compare was wrong (an answer left out): hi goes back to where the
// search started and, should that not be high enough, to the top. False when
// it is at the top already: the line answers every compare.
bool raiseHi(Walk& w, uint32_t& hiAtStart)
{
    if (w.hi < hiAtStart) {
        w.hi = hiAtStart;
        hiAtStart = TOP_UID;
        return true;
    }
    if (w.hi < TOP_UID) {
        w.hi = TOP_UID;
        return true;
    }
    std::printf("Discovery ended: the line answers every compare.\n");
    return false;
}

// After a search led to m, which did not acknowledge its mute or was found
// already (the answered compare below it is at m - 1): false when the
// discovery must end.
bool backOut(ProbeLine& line, Walk& w, Answered& answered, uint32_t m)
{
    std::printf("  %08X %s\n", static_cast<unsigned>(m),
                w.isFound(m) ? "was found already" : "did not acknowledge its mute");
    if (++w.misses > DISCOVERY_FAST_MISSES_IN_A_ROW) {
        std::printf("Discovery ended: %d UIDs in a row the compares led to did not acknowledge their mute.\n",
                    w.misses);
        return false;
    }
    if (!probe_compare(line, m - 1, true)) {
        line.strayShown = true;  // what answered at m - 1 was a stray byte
        ++line.counts.strayAnswers;
        answered.pop();
        w.hi = m - 1;
        return true;
    }
    if (probe_compare(line, m, true)) {
        answered.push(m);  // a device above m went unheard
        ++line.counts.lostAnswers;
        return true;
    }
    w.suspectMisses = w.suspect == m ? w.suspectMisses + 1 : 1;
    w.suspect = m;
    if (w.suspectMisses >= DISCOVERY_FAST_SAME_UID_MISSES) {
        std::printf("Discovery ended: %08X answers but does not acknowledge its mute.\n", static_cast<unsigned>(m));
        return false;
    }
    return true;
}

// Finds the highest unmuted UID at or below w.hi and mutes it.
Outcome searchNext(ProbeLine& line, Walk& w, uint32_t* uid)
{
    Answered answered;
    uint64_t step = firstStep(w);
    int galloped = 0;
    uint32_t hiAtStart = w.hi;
    for (;;) {
        if (cable_lost() || os_stopRequested()) {
            return Outcome::GiveUp;  // the cable layer or the stop has told why
        }
        if (!answered.empty() && answered.top() >= w.hi) {
            if (!raiseHi(w, hiAtStart)) {
                return Outcome::GiveUp;
            }
            continue;
        }
        if (answered.empty()) {
            const uint32_t at = step < w.hi && galloped < GALLOP_STEPS ? w.hi - static_cast<uint32_t>(step) : 0;
            if (probe_compare(line, at, at == 0)) {
                answered.push(at);
            } else if (at == 0) {
                return Outcome::NoneLeft;
            } else {
                w.hi = at;
                ++galloped;
                step = std::min(step * GALLOP_GROWTH, WIDEST_STEP);
            }
            continue;
        }
        const uint32_t lo = answered.top();
        if (w.hi - lo > 1) {
            const uint32_t mid = lo + (w.hi - lo) / 2;
            if (probe_compare(line, mid, false)) {
                answered.push(mid);
            } else {
                w.hi = mid;
            }
            continue;
        }
        // A muted device acknowledges every mute: one found already proves
        // nothing.
        if (!w.isFound(w.hi) && probe_mute(line, w.hi)) {
            *uid = w.hi;
            return Outcome::Found;
        }
        if (!backOut(line, w, answered, w.hi)) {
            return Outcome::GiveUp;
        }
    }
}

void noteFound(Walk& w, uint32_t uid)
{
    if (w.last != 0 && uid < w.last) {
        w.gaps[1] = w.gaps[0];
        w.gaps[0] = w.last - uid;
    }
    w.last = uid;
    w.hi = uid - 1;
    w.misses = 0;
}

int findAll(ProbeLine& line, uint32_t* values, int max)
{
    Walk w;
    w.found = values;
    int& count = w.count;
    while (count < max) {
        uint32_t uid = 0;
        const Outcome outcome = searchNext(line, w, &uid);
        if (outcome == Outcome::NoneLeft) {
            std::printf("No device.\n");
        }
        if (outcome != Outcome::Found) {
            break;
        }
        std::printf("  found=%08X\n", static_cast<unsigned>(uid));
        noteFound(w, uid);
        addDevUID(uid);
        values[count++] = uid;
    }
    return count;
}

}  // namespace

int discoveryFast_run(uint32_t* values, int max)
{
    lastCounts = ProbeCounts{};
    if (cable_open() < 0) {
        return 0;
    }
    ProbeLine line;
    probe_start(line);
    const int count = max > 0 ? findAll(line, values, max) : 0;
    cable_free();
    lastCounts = line.counts;
    const ProbeCounts& c = line.counts;
    std::printf("discovery: %d found; %d compares, %d tries, %d mutes, %d not acknowledged; searches backed out of: "
                "%d for a stray answer, %d for a lost one; %.1f stray bytes/s\n",
                count, c.compares, c.tries, c.mutes, c.unacknowledged, c.strayAnswers, c.lostAnswers,
                probe_strayRate(line));
    return count;
}

ProbeCounts discoveryFast_lastCounts()
{
    return lastCounts;
}
