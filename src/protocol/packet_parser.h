// The packet receiver: reassembles packets from the bytes read off the line,
// in whatever pieces they arrive, together with noise and other frames.
//
// It keeps one buffer of 276 bytes, synchronises on the start sequence
// 0x91 0x5E 0x3C, waits for frame type 0xFD and the complete length, checks
// the byte sum and hands each good packet to the parse function of its route.
// The parse functions belong to the command modules, each of which installs
// its own while the program starts (PacketParserInstall), so that an answer
// heard before its command first runs (a setup answer during a discovery)
// still reaches it; a packet whose route has no parse function is dropped.
//
// A good packet is dropped whole once handed on, so a start sequence inside
// its payload is never taken for a packet. A damaged one loses its first byte
// and the hunt goes on inside it; a start the hunt finds with all its bytes
// already held (they arrived inside the damaged one) is checked at once.
// Whatever came before, every packet that starts after the last damaged
// byte plus the longest packet is handed on when its last byte arrives.
//
// The receiver runs on the one thread that polls the cable; the parse
// functions run on that thread, inside appendByte. A parse function gets a
// pointer to a record holding exactly one verified packet (the bytes past it
// are zero), must be done with it when it returns and must not keep the
// pointer.
#pragma once

#include <cstdint>

#include "protocol/packet_structures.h"

constexpr int PACKET_BUFFER_SIZE = 276;

// The bytes received and not yet dropped; byte 0 is the oldest. The bytes from
// position `received` on are always zero.
extern uint8_t _packet[PACKET_BUFFER_SIZE];
// Number of bytes held in _packet, 0..PACKET_BUFFER_SIZE.
extern int received;

// Feeds count bytes, in order, to appendByte. A count of 0 or less does nothing.
void packet_receive(const uint8_t* bytes, int count);
// Takes one byte (only the low 8 bits of b count) and, when it completes a
// packet with a good byte sum, dispatches that packet.
void appendByte(int b);
// Drops the oldest byte held (nothing when the buffer is empty); returns the
// new `received`.
int shiftData();

// Where a packet goes, chosen by its command code data[0] and, for
// application commands (3, with at least 2 payload bytes), by data[1] & 0xF0.
enum PacketRoute {
    ROUTE_SETUP,      // data[0] == 1
    ROUTE_DISCOVERY,  // data[0] == 2
    ROUTE_IDENTIFY,   // data[0] == 3, data[1] & 0xF0 == 0x20
    ROUTE_DALI,       // data[0] == 3, data[1] & 0xF0 == 0x30
    ROUTE_GENUID,     // data[0] == 3, data[1] & 0xF0 == 0x10
    ROUTE_COUNT
};

using PacketParser = void (*)(Packet*);

// Puts a parse function in force for a route; null clears it. A route outside
// the enumeration is ignored. The installed parser stays as it was: this is
// how a test puts its own function in the way.
void packet_setParser(PacketRoute route, PacketParser parse);
// Installs the command module's own parse function of a route: kept as the
// route's installed parser and put in force. A route outside the enumeration
// is ignored.
void packet_installParser(PacketRoute route, PacketParser parse);
// Puts every route's installed parser back in force.
void packet_restoreParsers();

// A command module installs its parser with a static object of this type, so
// the parser is in the receiver's table before main() runs. The receiver's
// tables are constant-initialised, so the order of static initialisation does
// not matter.
struct PacketParserInstall {
    PacketParserInstall(PacketRoute route, PacketParser parse) { packet_installParser(route, parse); }
};
