// The shutter level command: one level frame (a CRC frame of type 0x03) to
// the shutter at a DMX address, or to all shutters, written three times on
// the open cable. Nothing answers it.
#pragma once

// The copies of each level frame that go out.
constexpr int SHUTTER_LEVEL_COPIES = 3;

// Sends one level frame three times: to the shutter at DMX address `address`
// (low 16 bits), or to all shutters when those bits are 0xFFFF (callers pass -1).
// Only the low 8 bits of value are used. Expects a cable to be open. Returns
// how many of the three copies went out; a job asked to stop sends no more.
int sendPacket(int address, unsigned value);
