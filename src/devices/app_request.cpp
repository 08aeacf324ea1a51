/*
 * Shared request handling: builds a packet for a destination, sends it up to a set number of times
 * and polls for answers after each send. It checks an atomic record that a parser fills. Each wait
 * clears the record first, so an earlier answer cannot satisfy it.
 */
#include "devices/app_request.h"

#include <cstring>

#include "devices/devices.h"
#include "driver/timer.h"
#include "platform/os_signal.h"
#include "platform/os_time.h"
#include "protocol/cable.h"

void app_request_build(Packet* p, uint32_t dest, const uint8_t* payload, int count)
{
    // The header is zeroed first, so any byte the fill leaves unset is 0.
    std::memset(p->bytes, 0, PACKET_HEADER_SIZE);
    packet_fillHeader(p, dest);
    packet_fillData(p, payload, count);
}

static bool answered(const AppAwait& w)
{
    const uint32_t from = w.record->load();
    // 0 means no answer yet, so an alsoUid of 0 never matches.
    return from != 0 && (from == w.uid || from == w.alsoUid);
}

// One send's listening time: true when the answer came within it.
static bool pollForAnswer(const AppAwait& w, int polls)
{
    for (int poll = 0; poll < polls && !os_stopRequested(); ++poll) {
        w.pause();
        cable_response();
        if (answered(w)) {
            return true;
        }
    }
    return false;
}

bool app_request_sendAwait(Packet* p, const AppAwait& await)
{
    return app_request_sendAwaitPolls(p, await, APP_SEND_TRIES, APP_POLLS_PER_SEND);
}

bool app_request_sendAwaitPolls(Packet* p, const AppAwait& await, int sends, int pollsPerSend)
{
    await.record->store(0);
    for (int send = 1; send <= sends && !os_stopRequested(); ++send) {
        cable_sendPacket(p);
        if (cable_lost()) {
            return false;  // nothing more goes out on a failed cable
        }
        if (pollForAnswer(await, pollsPerSend)) {
            return true;
        }
        if (await.unanswered && !os_stopRequested()) {
            // Gets the number of sends still to come, 2 after the first of 3.
            await.unanswered(sends - send);
        }
    }
    return false;
}

bool app_request_exchange(Packet* p, const AppAwait& await)
{
    if (os_stopRequested()) {
        return false;  // not even the cable is opened again
    }
    cable_open();
    const bool answer = app_request_sendAwait(p, await);
    cable_free();
    return answer;
}

bool app_request_isAnswer(const Packet* p, int minLen)
{
    return p->magic() == PACKET_MAGIC && p->len() >= minLen && p->src() != UID_ALL && p->src() != DEV_FREE_UID;
}

void app_sleepUs(unsigned us)
{
    // Turns microseconds into counter ticks, 15000 us at a 10 MHz counter giving 150000.
    // Multiplying in 64 bits before dividing keeps the fraction.
    os_sleepUntil(os_counter() + static_cast<int64_t>(us) * os_counterFrequency() / 1000000);
}

void app_pauseMySleep15() { mySleep(15); }

void app_pauseUs15000() { app_sleepUs(15000); }
