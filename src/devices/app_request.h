// What the device commands share: the send-and-await loop of a request that
// one device answers, the test an answer passes before its parser looks at
// it, and the microsecond sleep some commands pace their polls with.
//
// A command keeps one answer record (a UID) that its parse function writes
// with the answering device's UID. The loop clears the record, sends the
// request and polls the cable, whose receiver runs the parse functions, until
// the record names the device asked.
#pragma once

#include <atomic>
#include <cstdint>

#include "protocol/packet_structures.h"

constexpr int APP_SEND_TRIES = 5;
constexpr int APP_POLLS_PER_SEND = 15;

struct AppAwait {
    std::atomic<uint32_t>* record;  // the command's answer record
    uint32_t uid;                   // an answer from this UID counts...
    uint32_t alsoUid;               // ...and from this one (0: no other)
    void (*pause)();                // before each poll
    // After a send whose polls heard no answer, with the sends still left
    // (4 after the first, 0 after the last); may be null.
    void (*unanswered)(int sendsLeft);
};

// Builds a request: clears the header (so its reserved bytes are 0), fills it
// for dest and appends count payload bytes (the caller keeps count <= 255).
void app_request_build(Packet* p, uint32_t dest, const uint8_t* payload, int count);

// Clears the record; then up to APP_SEND_TRIES times sends p and makes up to
// APP_POLLS_PER_SEND polls, each a pause and a cable_response. True as soon as
// the record holds uid or alsoUid. The record's cleared value, 0, never counts
// as an answer: UID 0 names no device. False at once when the send finds the
// cable lost (cable_lost). A job asked to stop (os_stopRequested) sends and
// polls no more: false.
bool app_request_sendAwait(Packet* p, const AppAwait& await);
// The same with up to `sends` sends and pollsPerSend polls after each.
bool app_request_sendAwaitPolls(Packet* p, const AppAwait& await, int sends, int pollsPerSend);

// The whole exchange of a request to one device: opens the cable, runs
// app_request_sendAwait and frees the cable whatever the outcome.
bool app_request_exchange(Packet* p, const AppAwait& await);

// An answer a parse function may look at: the packet's magic is right, its
// payload has at least minLen bytes, and it comes from a device; the
// controller's own address 0xFFFFFFFF in src marks the controller's own
// request heard back on a line that echoes, and UID 0 names no device.
bool app_request_isAnswer(const Packet* p, int minLen);

// Sleeps us microseconds on the time base of the timing services (so the
// virtual clock moves with it).
void app_sleepUs(unsigned us);

// The two poll pauses the commands use: mySleep(15), which sleeps 17 ms, and
// a sleep of 15000 microseconds.
void app_pauseMySleep15();
void app_pauseUs15000();
