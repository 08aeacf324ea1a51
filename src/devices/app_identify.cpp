/*
 * Builds, sends and parses the identify request. The parser, installed at static initialisation,
 * stores the answering source in identify_rec. The send loops poll that value until it equals the
 * target UID.
 */
#include "devices/app_identify.h"

#include <cstdio>

#include "devices/app_request.h"
#include "protocol/packet_parser.h"

std::atomic<uint32_t> identify_rec{0};

static const uint8_t APP_IDENTIFY = 0x20;
static const unsigned IDENTIFY_TIME = 15000;
static const int MIN_ANSWER_LEN = 3;

static const PacketParserInstall parserInstall(ROUTE_IDENTIFY, app_identify_parse);

void app_identify_build(Packet* p, uint32_t uid)
{
    // 15000 is 0x3A98 and goes out as 0x98 then 0x3A, after the length byte 2.
    const uint8_t payload[] = {CMD_APPLICATION, APP_IDENTIFY, 2, static_cast<uint8_t>(IDENTIFY_TIME),
                               static_cast<uint8_t>(IDENTIFY_TIME >> 8)};
    app_request_build(p, uid, payload, sizeof payload);
}

static AppAwait awaitFrom(uint32_t uid) { return {&identify_rec, uid, 0, app_pauseMySleep15, nullptr}; }

int app_identify_send_packet(Packet* packet, uint32_t uid)
{
    return app_request_sendAwait(packet, awaitFrom(uid)) ? 1 : -1;
}

int app_identify_send(uint32_t uid)
{
    Packet p;
    app_identify_build(&p, uid);
    return app_request_exchange(&p, awaitFrom(uid)) ? 1 : -1;
}

void app_identify_parse(Packet* packet)
{
    // At least three bytes are required before data[0] and data[1] are read.
    if (!app_request_isAnswer(packet, MIN_ANSWER_LEN)) {
        return;
    }
    std::printf("app_identify_parse\n");
    if (packet->data()[0] == CMD_APPLICATION && packet->data()[1] == APP_IDENTIFY) {
        identify_rec = packet->src();
    }
}
