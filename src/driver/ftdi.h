// The port driver: the only module that talks to the cable library. It lists
// the attached USB-DMX cables, opens one by its index in the list, sets the
// line to DMX512 (250000 baud, 8N2), writes DMX frames each behind a break and
// a mark-after-break, and reads what the devices send back on the same line.
// At most one cable is open at a time.
#pragma once

#include <cstdint>

// Highest number of cables the driver keeps in its list.
constexpr int FTDI_MAX_CABLES = 50;

// Prints "Library version = 0x%x"; returns the version word (0 on failure).
uint32_t printLibVersion();
// Prints the detail of every attached cable.
void printDeviceList();
// Number of cables attached; 0 when none or when listing failed. Prints nothing.
int readDevices();
// Opens cable `index` (clamped to 49) and sets the line parameters. Returns the
// index opened, 1 when listing failed, -1 when opening failed.
int openDeviceFTDI(int index);
// Opens cable `index` (clamped to 0..49): the index opened, or -1 when the
// listing or the open failed (said as openDeviceFTDI says it); then no cable
// is open, so the sends fail at once and reads report no cable.
int openDevice(int index);
// Sets 250000 baud 8N2 and the time-outs on the open cable.
int setupFTParam();
void closeDevice();
// Index of the open cable, -1 when none.
int getOpenDevice();
// Reads what has arrived into buffer (zeroed first): bytes read, -1 when
// nothing is waiting or the read failed, -2 when no cable is open.
int getResponse(uint8_t* buffer, int size);
// Reads and throws away what waits on the receive side; the number of bytes
// (0 when none, or no cable is open).
int discardInput();
// The DMX break: ~46 ms idle, a 576 us low, then at least 10 ms of mark.
void sendBreak();
// Sends one DMX frame behind its break and waits until it has left the wire.
// Bytes written, or -1 on failure or when no cable is open.
int sendData(const uint8_t* buffer, int length);
// The same, but once the break has passed it reads and throws away what waits
// on the receive side, and counts those bytes into *discarded: what is read
// after the call arrived after the break, while the frame went out or later.
int sendDataFresh(const uint8_t* buffer, int length, int* discarded);
