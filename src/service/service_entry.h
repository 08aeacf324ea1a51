// The service program's entry: the command line, the cable check, one
// command or the device window, its output and its exit status.
#pragma once

// Runs the program as main() would; returns the exit status.
int service_main(int argc, char* argv[]);
