#include "protocol/cable.h"

#include <atomic>
#include <cstring>

#include "driver/ftdi.h"
#include "driver/timer.h"
#include "platform/ft_watch.h"
#include "protocol/packet_parser.h"

static const int POLL_BYTES = 50;
static const int TEXT_READ_BYTES = 150;
static const int TEXT_LIMIT = 255;  // the collected text always ends in a zero byte

static int cableDev = -1;
static int cableIndex = 0;  // the cable opened when none is open
// The link's open failed: the senders try no other until cable_free.
static bool refused = false;
static char resp_buff[1256];
static char* ptr_respBuff = resp_buff;

// What the link knows of its cable's faults; any thread may read it.
static std::atomic<bool> openFailed{false};  // the last open failed
static std::atomic<int> watchAtOpen{-1};     // FT failures told before the last open; -1 before any
static std::atomic<int> openFailures{0};

static int takeCable()
{
    const int toldBefore = ft_watchFailures();
    int open = getOpenDevice();
    if (open < 0) {
        open = openDevice(cableIndex);
    }
    watchAtOpen = toldBefore;
    openFailed = open < 0;
    if (open < 0) {
        refused = true;
        ++openFailures;
    }
    cableDev = open;
    return cableDev;
}

int cable_setIndex(int index)
{
    cableIndex = index < 0 ? 0 : index;
    return cableIndex;
}

int cable_index()
{
    return cableIndex;
}

int cable_open()
{
    if (cableDev >= 0) {
        return cableDev;
    }
    return refused ? -1 : takeCable();
}

int cable_free()
{
    closeDevice();
    cableDev = getOpenDevice();
    refused = false;
    return cableDev;
}

bool cable_lost()
{
    const int before = watchAtOpen.load();
    return openFailed.load() || (before >= 0 && ft_watchFailures() > before);
}

bool cable_missing()
{
    return openFailed.load();
}

int cable_faults()
{
    return openFailures.load() + ft_watchFailures();
}

int cable_sendPacket(Packet* p)
{
    cable_open();
    packet_fillCrc(p);
    return sendData(p->bytes, p->size());
}

int cable_sendPacketFresh(Packet* p, int* discarded)
{
    if (cableDev < 0) {
        takeCable();
    }
    packet_fillCrc(p);
    return sendDataFresh(p->bytes, p->size(), discarded);
}

int cable_sendDmxPacket(uint8_t* frame)
{
    cable_open();
    crcFrame_seal(frame);
    return sendData(frame, CRC_FRAME_SIZE);
}

void cable_response()
{
    uint8_t buffer[POLL_BYTES];
    int got = getResponse(buffer, POLL_BYTES);
    if (got > 0) {
        packet_receive(buffer, got);
    }
}

int waitForBreak(int ms)
{
    int deadline = tim_setTimeout(ms);
    while (!tim_isTimeout(deadline)) {
        uint8_t b;
        if (getResponse(&b, 1) > 0) {
            return 1;
        }
    }
    return 0;
}

int flushRxBuff()
{
    uint8_t b;
    int got;
    do {
        got = getResponse(&b, 1);
    } while (got > 0);
    return got;
}

int devSend(const uint8_t* bytes, int count)
{
    return sendData(bytes, count);
}

int devRead(uint8_t* buffer, int size)
{
    return getResponse(buffer, size);
}

int clearRespBuff()
{
    std::memset(resp_buff, 0, sizeof resp_buff);
    ptr_respBuff = resp_buff;
    return 0;
}

// Reads once and appends what came to the collected text; 1 when the text
// then contains pattern.
static int collectAndMatch(const char* pattern)
{
    uint8_t buffer[TEXT_READ_BYTES];
    int got = getResponse(buffer, TEXT_READ_BYTES);
    for (int i = 0; i < got && ptr_respBuff < resp_buff + TEXT_LIMIT; ++i) {
        *ptr_respBuff++ = static_cast<char>(buffer[i]);
    }
    return std::strstr(resp_buff, pattern) != nullptr ? 1 : 0;
}

int waitForResponse_clr(const char* pattern, int tries, int clear)
{
    if (clear) {
        clearRespBuff();
    }
    for (int i = 0; i < tries; ++i) {
        if (collectAndMatch(pattern)) {
            return 1;
        }
        mySleep(1);
    }
    return 0;
}

int checkResponse(const char* pattern)
{
    return collectAndMatch(pattern);
}
