// The program's entry: banner, option scan and checks, then one mode (cable
// list, window, command-line job or firmware update).
#pragma once

// Runs the program as main() would; returns the exit status.
int obscuron_main(int argc, char* argv[]);
