/*
 * Builds the setup requests, sends them to one device and parses setup answers into the device
 * registry. Each request and answer is the command code followed by tagged items. itemKinds maps
 * each known answer tag to its registry setter, its required value length and its DevSetupItem
 * bit. walkItems is the one loop that both app_setup_parse and app_setup_items use to step through
 * an answer. Every sender waits on setup_rec, which app_setup_parse writes with the answering UID
 * only after it has stored every item of that answer.
 */
#include "devices/app_setup.h"

#include <algorithm>
#include <cstdio>

#include "devices/app_request.h"
#include "devices/devices.h"
#include "protocol/cable.h"
#include "protocol/packet_parser.h"

// The await loop of every setup send clears this to 0, and app_setup_parse sets it. It is read and
// written from both the receiving side and the waiting sender, so it is atomic.
std::atomic<uint32_t> setup_rec{0};

// The command code plus one item head (tag and length): the least an answer needs before it is
// worth walking.
static const int MIN_ANSWER_LEN = 3;
static const int ITEM_HEAD = 2;  // tag and length

static const uint8_t TAG_DISPLAY = 2;
static const uint8_t TAG_DALI_COUNT = SETUP_TAG_DALI_COUNT;
static const uint8_t TAG_LIMIT = 5;
static const uint8_t TAG_PATCH = SETUP_TAG_PATCH;
static const uint8_t TAG_PATCH_EN = 7;
static const uint8_t TAG_LOSS = 13;
static const uint8_t TAG_ADDR = 14;
static const uint8_t TAG_VERSION = 160;

static const int PATCH_BYTES = 2 * SETUP_PATCH_ENTRIES;
// Room for the full write: the command code plus items 14 (4 bytes), 13 (3), 2 (4), 5 (4) and 7
// (3), so 1 + 18 = 19.
static const int WRITE_LEN = 19;
// Command code, item head and 128 patch bytes: 131.
static const int PATCH_LEN = 1 + ITEM_HEAD + PATCH_BYTES;

namespace {
struct ItemKind {
    uint8_t tag;
    int length;  // value bytes the registry operation reads
    bool exact;  // stored only at exactly this length (else at least)
    int (*store)(uint32_t, const uint8_t*);
    uint16_t bit;  // its DevSetupItem
};
}  // namespace

// A stored item never makes its operation read past the item: a shorter item
// of a known tag is skipped like an item 4 whose length is not 1.
static const ItemKind itemKinds[] = {
    {TAG_DISPLAY, 2, false, dev_setDisplay, DEV_ITEM_DISPLAY},
    {TAG_DALI_COUNT, 1, true, dev_setDaliCount, DEV_ITEM_DALI_COUNT},
    {TAG_LIMIT, 2, false, dev_setLimit, DEV_ITEM_LIMIT},
    {TAG_PATCH, PATCH_BYTES, false, dev_setPatchAddr, DEV_ITEM_PATCH},
    {TAG_PATCH_EN, 1, false, dev_setPatchEn, DEV_ITEM_PATCH_EN},
    {TAG_LOSS, 1, false, dev_setLossOfDmx, DEV_ITEM_LOSS},
    {TAG_ADDR, 2, false, dev_setAddr, DEV_ITEM_ADDR},
    {TAG_VERSION, 2, false, dev_setVer, DEV_ITEM_VERSION},
};

static const PacketParserInstall parserInstall(ROUTE_SETUP, app_setup_parse);

// Returns the first entry of itemKinds with this tag, or nullptr for an unknown tag, which
// walkItems then steps over.
static const ItemKind* kindOf(uint8_t tag)
{
    for (const ItemKind& k : itemKinds) {
        if (k.tag == tag) {
            return &k;
        }
    }
    return nullptr;
}

// Only the DALI count is exact. A DALI count item of length 2 is skipped, while a display item of
// length 3 is stored from its first two bytes.
static bool fits(const ItemKind& k, int length) { return k.exact ? length == k.length : length >= k.length; }

// Hands the items of a known tag from data[1] on to visit; an item of an
// unknown tag (a newer firmware's) is stepped over by its length. Ends when
// the payload is used up, or at an item reaching beyond it.
template <class Visit>
static void walkItems(const uint8_t* data, int len, Visit visit)
{
    // Example: payload {1, 14, 2, lo, hi, 13, 1, m} of len 8. At 1 an addr item of length 2 ends
    // at 5, at 5 a loss item of length 1 ends at 8, and at 8 no head fits, so the walk ends.
    int at = 1;
    while (at + ITEM_HEAD <= len) {
        const int length = data[at + 1];
        // An item whose declared length runs past len ends the walk, so no visit reads beyond the
        // payload. The items before it have already been handed on.
        if (at + ITEM_HEAD + length > len) {
            return;
        }
        if (const ItemKind* kind = kindOf(data[at])) {
            visit(*kind, length, data + at + ITEM_HEAD);
        }
        at += ITEM_HEAD + length;
    }
}

static bool isSetupAnswer(const Packet* packet)
{
    return app_request_isAnswer(packet, MIN_ANSWER_LEN) && packet->data()[0] == CMD_SETUP;
}

void app_setup_parse(Packet* packet)
{
    if (!app_request_isAnswer(packet, MIN_ANSWER_LEN)) {
        return;
    }
    std::printf("app_setup_parse\n");
    if (!isSetupAnswer(packet)) {
        return;
    }
    const uint32_t src = packet->src();
    // Starts empty, so a bit set by an earlier answer is cleared when this answer lacks that item.
    uint16_t reported = 0;
    walkItems(packet->data(), packet->len(), [&](const ItemKind& kind, int length, const uint8_t* value) {
        if (fits(kind, length)) {
            kind.store(src, value);
            reported |= kind.bit;
        }
    });
    // Called even when no item fitted, so such an answer still enters the device and clears its
    // bits.
    dev_setReported(src, reported);
    // Set last, after every store, so a sender that sees its UID here finds the registry already
    // holding this answer's items.
    setup_rec = src;
}

bool app_setup_items(const Packet* packet, void (*visit)(uint32_t src, uint8_t tag, void* context), void* context)
{
    if (!isSetupAnswer(packet)) {
        return false;
    }
    const uint32_t src = packet->src();
    // Visits by tag alone, without the length test, so a caller also sees items that
    // app_setup_parse skips for their length.
    walkItems(packet->data(), packet->len(),
              [&](const ItemKind& kind, int, const uint8_t*) { visit(src, kind.tag, context); });
    return true;
}

void app_setup_buildRead(Packet* p, uint32_t uid)
{
    const uint8_t payload[] = {CMD_SETUP};
    app_request_build(p, uid, payload, sizeof payload);
}

// Keeps the low 8 bits. For addr 300 this gives 0x2C as the low byte, and low(addr >> 8) gives
// 0x01 as the high byte.
static uint8_t low(int32_t v) { return static_cast<uint8_t>(v); }

void app_setup_buildWriteItems(Packet* p, uint32_t uid, const setup_values* v, uint16_t items)
{
    const struct {
        uint16_t bit;
        uint8_t bytes[ITEM_HEAD + 2];
        int length;
    } writable[] = {
        {DEV_ITEM_ADDR, {TAG_ADDR, 2, low(v->addr), low(v->addr >> 8)}, 2},
        {DEV_ITEM_LOSS, {TAG_LOSS, 1, low(v->lossMode)}, 1},
        {DEV_ITEM_DISPLAY, {TAG_DISPLAY, 2, low(v->display0), low(v->display1)}, 2},
        {DEV_ITEM_LIMIT, {TAG_LIMIT, 2, low(v->limit0), low(v->limit1)}, 2},
        {DEV_ITEM_PATCH_EN, {TAG_PATCH_EN, 1, low(v->patchEn)}, 1},
    };
    // Zero-filled past the command code. Bits of items outside this table are ignored, and items 0
    // yields the command code alone, the same payload as a read request.
    uint8_t payload[WRITE_LEN] = {CMD_SETUP};
    int len = 1;
    for (const auto& item : writable) {
        if (items & item.bit) {
            std::copy(item.bytes, item.bytes + ITEM_HEAD + item.length, payload + len);
            len += ITEM_HEAD + item.length;
        }
    }
    app_request_build(p, uid, payload, len);
}

void app_setup_buildWrite(Packet* p, uint32_t uid, const setup_values* v)
{
    app_setup_buildWriteItems(p, uid, v, DEV_ITEMS_WRITABLE);
}

void app_setup_buildPatch(Packet* p, uint32_t uid, const int16_t* patch)
{
    uint8_t payload[PATCH_LEN] = {CMD_SETUP, TAG_PATCH, PATCH_BYTES};
    for (int i = 0; i < SETUP_PATCH_ENTRIES; ++i) {
        // Entry i goes at offset 3 + 2i. A negative value is written as its 16-bit two's
        // complement, e.g. -1 as 0xFFFF.
        frame_put16(payload + 1 + ITEM_HEAD + 2 * i, static_cast<uint16_t>(patch[i]));
    }
    app_request_build(p, uid, payload, sizeof payload);
}

// Counts only answers from uid (no second UID), pauses 15000 microseconds before each poll and
// reports no unanswered sends.
static AppAwait awaitFrom(uint32_t uid) { return {&setup_rec, uid, 0, app_pauseUs15000, nullptr}; }

int app_setup_send_packet(Packet* packet, uint32_t uid)
{
    // Maps the loop's outcome to 1 or -1. The caller must already hold an open cable.
    return app_request_sendAwait(packet, awaitFrom(uid)) ? 1 : -1;
}

static int exchange(Packet* p, uint32_t uid)
{
    return app_request_exchange(p, awaitFrom(uid)) ? 1 : -1;
}

int app_setup_read(uint32_t uid)
{
    Packet p;
    app_setup_buildRead(&p, uid);
    return exchange(&p, uid);
}

int app_setup_send(uint32_t uid, const setup_values* values)
{
    cable_open();  // a failed open speaks before the request's own line
    Packet p;
    app_setup_buildWrite(&p, uid, values);
    std::printf("\n\npatch = %x\n\n", static_cast<unsigned>(values->patchEn));
    return exchange(&p, uid);
}

int app_setup_sendItems(uint32_t uid, const setup_values* values, uint16_t items)
{
    Packet p;
    app_setup_buildWriteItems(&p, uid, values, items);
    return exchange(&p, uid);
}

int app_setup_dali_send_patch(uint32_t uid, const int16_t* patch)
{
    Packet p;
    app_setup_buildPatch(&p, uid, patch);
    return exchange(&p, uid);
}
