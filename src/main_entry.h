// The program's entry: banner, option scan and checks, then one mode (cable
// list, window, command-line job or firmware update); and the shutter level
// command of the command line and the level buttons.
#pragma once

// Runs the program as main() would; returns the exit status.
int obscuron_main(int argc, char* argv[]);

// Sends one level frame three times: to the shutter at DMX address `address`
// (low 16 bits), or to all shutters when those bits are 0xFFFF (callers pass -1).
// Only the low 8 bits of value are used. Expects a cable to be open.
void sendPacket(int address, unsigned value);
