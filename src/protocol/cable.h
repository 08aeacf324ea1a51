// The cable link: what the device commands see of the line. It opens the
// cable on demand, sends a packet or a CRC frame with its checksum filled in,
// polls the cable for answer bytes and feeds them to the receiver, waits for
// any line activity, and discards waiting input. The job that opened the cable
// closes it with cable_free.
#pragma once

#include <cstdint>

#include "protocol/packet_structures.h"

// The cable index in use; takes the cable the driver has open, or opens the
// link's cable (cable 0 unless cable_setIndex chose another). -1 when that
// open failed: then neither cable_open nor the senders try again until
// cable_free.
int cable_open();
// The cable that cable_open and the senders open when none is open; a negative
// index stands for 0. Returns the index in force.
int cable_setIndex(int index);
// The cable that cable_open opens when none is open.
int cable_index();
// Closes the cable, whoever opened it; returns -1.
int cable_free();
// Fills the checksum and sends the packet, opening the cable when none is
// open; bytes written or -1 (also when no cable could be opened).
int cable_sendPacket(Packet* p);
// The same, throwing away the input that waits once the break has passed
// (sendDataFresh); the number of bytes thrown away goes into *discarded.
int cable_sendPacketFresh(Packet* p, int* discarded);
// Fills the CRC of a 76-byte CRC frame and sends it; bytes written or -1.
int cable_sendDmxPacket(uint8_t* frame);

// Cable faults as the link sees them (any thread may ask):
// The link's last open failed, or its cable failed (an I/O error told by the
// FT layer) since that open; it stays so after cable_free, until the link
// opens a cable again. A request loop asks after each request (which has
// opened the cable) and stops when this is true.
bool cable_lost();
// The link's last open failed: the cable is missing or cannot be opened.
bool cable_missing();
// Cable faults in the process so far: the link's failed opens and the cables
// that failed while open. Only grows.
int cable_faults();
// One poll: reads up to 50 bytes and hands them to the receiver.
void cable_response();
// 1 when a byte arrives within ms milliseconds (the byte is consumed), else 0.
int waitForBreak(int ms);
// Discards waiting input; returns the last read result (0 or less).
int flushRxBuff();
int devSend(const uint8_t* bytes, int count);
int devRead(uint8_t* buffer, int size);

// Text collected from the line, for matching answers as text.
int clearRespBuff();
// Up to `tries` reads of 150 bytes (1 ms apart), collecting text; 1 as soon as
// it contains pattern, else 0. Clears the collected text first when clear != 0.
int waitForResponse_clr(const char* pattern, int tries, int clear);
// One read without sleeping; 1 when the collected text contains pattern.
int checkResponse(const char* pattern);
