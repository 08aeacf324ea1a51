#include "protocol/packet_parser.h"

#include <atomic>
#include <cstring>

static_assert(sizeof(Packet) <= PACKET_BUFFER_SIZE, "the buffer holds the largest packet a length byte can declare");

alignas(Packet) uint8_t _packet[PACKET_BUFFER_SIZE];
int received = 0;

// The parsers in force: written when a module installs its parser or a test
// replaces one (rarely, possibly from another thread), read on the polling
// thread for every good packet. The installed ones, to go back to.
// Constant-initialised: the modules' static initialisers may run first.
static std::atomic<PacketParser> parsers[ROUTE_COUNT];
static std::atomic<PacketParser> installed[ROUTE_COUNT];

static constexpr int NO_ROUTE = -1;

static Packet* heldPacket() { return reinterpret_cast<Packet*>(_packet); }

void packet_setParser(PacketRoute route, PacketParser parse)
{
    if (route < 0 || route >= ROUTE_COUNT) {
        return;
    }
    parsers[route].store(parse, std::memory_order_release);
}

void packet_installParser(PacketRoute route, PacketParser parse)
{
    if (route < 0 || route >= ROUTE_COUNT) {
        return;
    }
    installed[route].store(parse, std::memory_order_release);
    packet_setParser(route, parse);
}

void packet_restoreParsers()
{
    for (int r = 0; r < ROUTE_COUNT; ++r) {
        packet_setParser(static_cast<PacketRoute>(r), installed[r].load(std::memory_order_acquire));
    }
}

int shiftData()
{
    if (received <= 0) {
        return received;
    }
    // The bytes from `received` on are zero already: moving only the held
    // ones and clearing the last of them is the whole-buffer move.
    std::memmove(_packet, _packet + 1, static_cast<size_t>(received - 1));
    _packet[received - 1] = 0;
    return --received;
}

static bool startsWithSync()
{
    return _packet[0] == FRAME_START0 && _packet[1] == FRAME_START1 && _packet[2] == FRAME_START2;
}

// Drops bytes until the start sequence leads; false when only 3 bytes are left.
static bool synchronise()
{
    while (!startsWithSync()) {
        if (shiftData() <= 3) {
            return false;
        }
    }
    return true;
}

static int applicationRoute(uint8_t selector)
{
    switch (selector & 0xF0) {
    case 0x10:
        return ROUTE_GENUID;
    case 0x20:
        return ROUTE_IDENTIFY;
    case 0x30:
        return ROUTE_DALI;
    default:
        return NO_ROUTE;
    }
}

static int routeOf(const Packet* p)
{
    if (p->len() == 0) {
        return NO_ROUTE;  // no command code
    }
    switch (p->data()[0]) {
    case CMD_SETUP:
        return ROUTE_SETUP;
    case CMD_DISCOVERY:
        return ROUTE_DISCOVERY;
    case CMD_APPLICATION:
        return p->len() > 1 ? applicationRoute(p->data()[1]) : NO_ROUTE;
    default:
        return NO_ROUTE;
    }
}

static void dispatch(Packet* p)
{
    int route = routeOf(p);
    if (route == NO_ROUTE) {
        return;
    }
    PacketParser parse = parsers[route].load(std::memory_order_acquire);
    if (parse) {
        parse(p);
    }
}

// Checks the packet held at the front, whose size bytes have all arrived, and
// hands it on when its byte sum is right. The parse function gets a copy
// holding exactly this packet, so bytes that arrived behind it stay apart.
static bool dispatchIfGood(int size)
{
    Packet p{};
    std::memcpy(p.bytes, _packet, static_cast<size_t>(size));
    const uint16_t expected = p.crc();
    packet_fillCrc(&p);
    if (p.crc() != expected) {
        return false;
    }
    dispatch(&p);
    return true;
}

// Drops the n oldest bytes at once.
static void dropFront(int n)
{
    std::memmove(_packet, _packet + n, static_cast<size_t>(received - n));
    std::memset(_packet + received - n, 0, static_cast<size_t>(n));
    received -= n;
}

void appendByte(int b)
{
    if (received == PACKET_BUFFER_SIZE) {
        shiftData();
    }
    _packet[received++] = static_cast<uint8_t>(b);
    // A start found by the hunt may already hold all its bytes (they arrived
    // inside a damaged packet that swallowed them): it is checked at once
    // rather than waiting for bytes it will never take.
    while (received > 3 && synchronise() && received >= PACKET_HEADER_SIZE) {
        if (_packet[3] != FRAME_TYPE_PACKET) {
            shiftData();  // another frame type, or noise that began like a frame
            return;
        }
        const int size = heldPacket()->size();
        if (received < size) {
            return;  // the packet is not complete
        }
        if (dispatchIfGood(size)) {
            // A start sequence inside a good packet's payload is no packet.
            dropFront(size);
        } else {
            shiftData();  // damaged: the hunt goes on from its next byte
        }
    }
}

void packet_receive(const uint8_t* bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        appendByte(bytes[i]);
    }
}
