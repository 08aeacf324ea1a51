// DIR/state.txt: one line per device on the simulated line.
#pragma once

#include <string>
#include <vector>

// Replaces DIR/state.txt with the lines; false when it cannot be written.
bool sim_writeStateFile(const std::string& dir, const std::vector<std::string>& lines);
