/*
 * Builds DALI requests for converters, sends them over the cable and parses the answers into the
 * device registry. Most calls go through request(), which opens the cable, sends with
 * app_dali_send_packet and frees it. Commands that need an idle converter first poll its status
 * with app_dali_waitForDaliDone. app_dali_parse is installed for ROUTE_DALI. It stores a status
 * answer in dali_status and hands entry and parameter answers to the registry, then sets dali_rec
 * to the sender, which the await built by awaitFrom watches.
 */
#include "dali/app_dali.h"

#include <algorithm>
#include <initializer_list>

#include "devices/app_request.h"
#include "driver/timer.h"
#include "platform/os_signal.h"
#include "protocol/cable.h"
#include "protocol/packet_parser.h"

// Stays -1 until a status answer has been parsed since the last send.
std::atomic<int32_t> dali_status{-1};
// Source UID of the last DALI answer parsed; cleared to 0 before a broadcast.
std::atomic<uint32_t> dali_rec{0};

static const PacketParserInstall parserInstall(ROUTE_DALI, app_dali_parse);

// Command code, application code and count come before the operation.
static const int DALI_HEAD = 3;
static const int MIN_ANSWER_LEN = DALI_HEAD;
static const int MAX_ARGS = 6;

// The record's daliCount, capped at DEV_DALI_ENTRIES; 0 when there is no record.
int dali_entries(const dev_record* record) { return record ? std::min<int>(record->daliCount, DEV_DALI_ENTRIES) : 0; }

void app_dali_build(Packet* p, uint32_t uid, uint8_t operation, const uint8_t* args, int count)
{
    // The count is clamped to fit the payload: a count of 9 becomes 6, byte 2 holds 7 (operation
    // plus arguments), and the request is 10 bytes long.
    count = std::clamp(count, 0, MAX_ARGS);
    uint8_t payload[DALI_HEAD + 1 + MAX_ARGS] = {CMD_APPLICATION, APP_DALI, static_cast<uint8_t>(count + 1), operation};
    std::copy(args, args + count, payload + DALI_HEAD + 1);
    app_request_build(p, uid, payload, DALI_HEAD + 1 + count);
}

static AppAwait awaitFrom(uint32_t uid) { return {&dali_rec, uid, 0, app_pauseMySleep15, nullptr}; }

int app_dali_send_packet(Packet* packet, uint32_t uid)
{
    // Reset so that a status read after this call comes only from an answer to this packet.
    dali_status = -1;
    if (uid != UID_ALL) {
        return app_request_sendAwait(packet, awaitFrom(uid)) ? 1 : -1;
    }
    // A broadcast awaits no answer. It is sent APP_SEND_TRIES times and stops early at a lost
    // cable.
    dali_rec = 0;
    for (int send = 0; send < APP_SEND_TRIES; ++send) {
        cable_sendPacket(packet);
        if (cable_lost()) {
            return -1;
        }
    }
    return 1;
}

// One request of its own: opens the cable, sends and awaits, frees the cable.
// A job asked to stop does not open the cable again.
static int request(uint32_t uid, uint8_t operation, std::initializer_list<uint8_t> args)
{
    if (os_stopRequested()) {
        return -1;
    }
    Packet p;
    app_dali_build(&p, uid, operation, args.begin(), static_cast<int>(args.size()));
    cable_open();
    const int result = app_dali_send_packet(&p, uid);
    cable_free();
    return result;
}

// A command that the converter takes only when idle: it waits first and is
// sent whatever the wait ended with, but for a lost cable.
static int requestWhenIdle(uint32_t uid, uint8_t operation, std::initializer_list<uint8_t> args)
{
    app_dali_waitForDaliDone(uid);
    return cable_lost() ? -1 : request(uid, operation, args);
}

int app_dali_read_status(uint32_t uid) { return request(uid, DALI_OP_STATUS, {}); }

int app_dali_waitForDaliDone(uint32_t uid)
{
    // A failed read is retried at once unless the cable is lost. A busy status pauses before the
    // next poll. The last status is returned, or -1 if none came.
    for (int pass = 0; pass < DALI_IDLE_PASSES; ++pass) {
        if (app_dali_read_status(uid) != 1) {
            if (cable_lost()) {
                break;
            }
            continue;
        }
        if (dali_status == 0) {
            return 0;
        }
        tim_sleepOrStop(DALI_BUSY_PAUSE_MS);  // a job asked to stop does not wait for the lamps
    }
    return dali_status;
}

int app_dali_search(uint32_t uid, uint8_t randomize)
{
    return request(uid, randomize ? DALI_OP_RANDOMIZE : DALI_OP_SEARCH, {});
}

int app_dali_read(uint32_t uid)
{
    app_dali_waitForDaliDone(uid);
    if (cable_lost()) {
        return -1;
    }
    const dev_record* record = getDevUID(uid);
    // No entries: the cable is not opened and the result is 0.
    if (dali_entries(record) == 0) {
        return 0;
    }
    int result = 0;
    cable_open();
    // The count is read again for each entry: answers may change it.
    for (int index = 0; index < dali_entries(record) && !cable_lost(); ++index) {
        Packet p;
        const uint8_t args[] = {static_cast<uint8_t>(index)};
        app_dali_build(&p, uid, DALI_OP_ENTRY, args, 1);
        // Only the last entry's send result is returned.
        result = app_dali_send_packet(&p, uid);
    }
    cable_free();
    return result;
}

int app_dali_setShort(uint32_t uid, uint8_t shortAddr, uint8_t index)
{
    return requestWhenIdle(uid, DALI_OP_ENTRY, {index, shortAddr});
}

int app_dali_readParam_cmd(uint32_t uid, uint8_t arg, uint8_t index)
{
    return requestWhenIdle(uid, DALI_OP_PARAM, {index, arg});
}

int app_dali_readParam(uint32_t uid) { return requestWhenIdle(uid, DALI_OP_PARAM, {}); }

int app_dali_setParam(uint32_t uid, uint8_t index, const dali_param* param)
{
    // A broadcast cannot be polled for idleness, so it waits a fixed pause. For one device only a
    // lost cable stops the send.
    if (uid == UID_ALL) {
        tim_sleepOrStop(DALI_BUSY_PAUSE_MS);  // a job asked to stop does not wait for the lamps
    } else if (app_dali_waitForDaliDone(uid) != 0 && cable_lost()) {
        return -1;
    }
    return request(uid, DALI_OP_SET_PARAM,
                   {index, param->levelMax, param->levelMin, param->levelPowerOn, param->levelFail, param->fade});
}

bool dali_reportsParams(const dev_record* record)
{
    // The version is major*256+minor; for example, ver {1,5} gives 261, which must exceed
    // DALI_PARAM_VERSION.
    return record && record->ver[0] * 256 + record->ver[1] > DALI_PARAM_VERSION;
}

void read_dali_from_dev(uint32_t uid)
{
    app_dali_read(uid);
    // Fetched after the read, since the answers may have changed daliCount.
    const dev_record* record = getDevUID(uid);
    if (!dali_reportsParams(record) || record->daliCount == 0) {
        return;
    }
    for (int index = 0; index < dali_entries(record) && !cable_lost(); ++index) {
        // For each entry, a parameter command naming the index comes first, then the read of the
        // parameters.
        app_dali_readParam_cmd(uid, 0, static_cast<uint8_t>(index));
        app_dali_readParam(uid);
    }
}

void app_dali_parse(Packet* packet)
{
    if (!app_request_isAnswer(packet, MIN_ANSWER_LEN)) {
        return;
    }
    const uint8_t* data = packet->data();
    if (data[0] != CMD_APPLICATION || data[1] != APP_DALI) {
        return;
    }
    const uint32_t src = packet->src();
    const int count = data[2];
    // The argument bytes the payload really holds, whatever the count says.
    const int held = packet->len() - (DALI_HEAD + 1);
    const uint8_t* args = data + DALI_HEAD + 1;
    const uint8_t operation = held >= 0 ? data[DALI_HEAD] : 0;
    // Both the count and the held bytes are checked, so a short payload never makes args reach
    // past the packet.
    if (operation == DALI_OP_STATUS && count >= 1 && held >= 1) {
        dali_status = args[0];
        if (count >= 2 && held >= 2) {
            dev_setDaliCount(src, args + 1);
        }
    } else if (operation == DALI_OP_ENTRY && count > 5 && held >= 5) {
        dev_setDaliDev(src, args);
    } else if (operation == DALI_OP_PARAM && count > 5 && held >= 7) {
        dev_setDaliParam(src, args);
    }
    // Set for any DALI answer, even one with an unknown operation, so the await ends.
    dali_rec = src;
}
