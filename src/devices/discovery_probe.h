// The compares and mutes of the quick discovery (discovery_fast.h), and what
// the line has shown of itself while they ran.
//
// A compare asks every unmuted device whose UID lies above an address to make
// itself heard; any line activity within the listening window answers it,
// whatever its content or length. One try costs what the devices need:
// mySleep(45), the frame behind its break, 4.4 ms of settling, a 15 ms
// listening window. What a line adds besides the devices:
//  - its own echo: on a line that hands the controller its own bytes back,
//    every frame comes back; the start announcement (which no device answers)
//    shows whether it does, and then a compare counts as heard only by bytes
//    that are not its own frame's, in its order;
//  - stray bytes: each frame throws away what waits once its break has passed
//    and counts it; bytes that arrive in the quiet before a break answer
//    nothing, so their rate is the line's stray-byte rate. On a line that has
//    shown stray bytes, an answer must be heard again before it counts, as
//    often as the rate asks for;
//  - lost answers: a device may leave out an answer; a compare that heard
//    nothing at its first try counts as silent, and the discovery catches what
//    that lost (a mute nobody acknowledges, a last compare of five tries).
#pragma once

#include <cstdint>

// What a discovery made on the line.
struct ProbeCounts {
    int compares = 0;        // questions asked, each of one or more tries
    int tries = 0;           // compare frames sent
    int mutes = 0;           // mute exchanges
    int unacknowledged = 0;  // mute exchanges nobody acknowledged
    int strayAnswers = 0;    // searches backed out of: a stray byte had answered a compare
    int lostAnswers = 0;     // ... a device's answer had been lost
};

struct ProbeLine {
    bool echo = false;        // the controller hears its own frames back
    int ownBytes = 0;         // bytes each frame finds waiting after its break that are the line's own
    int64_t watchedUs = 0;    // line time watched for stray bytes
    int strayBytes = 0;       // stray bytes seen in it
    bool strayShown = false;  // a compare was heard where no device was
    ProbeCounts counts;
};

// Tries a compare may take before it counts as silent when it must be sure
// (as many as every compare of the thorough search takes).
constexpr int PROBE_SURE_TRIES = 5;

// Announces the discovery to every device (the start request, five times)
// and learns the line's echo from what comes back; prints "\ndiscovery:".
void probe_start(ProbeLine& line);
// One compare at addr on the open cable: true when answered. A plain compare
// is silent at its first silent try; a sure one only after
// PROBE_SURE_TRIES silent tries.
bool probe_compare(ProbeLine& line, uint32_t addr, bool sure);
// Mutes uid: true when it acknowledged (up to five sends).
bool probe_mute(ProbeLine& line, uint32_t uid);
// How often an answer must be heard before it counts on this line, in a
// plain or a sure compare (1 on a line without stray bytes).
int probe_confirmations(const ProbeLine& line, bool sure);
// Stray bytes a second the line has shown so far.
double probe_strayRate(const ProbeLine& line);
