// DIR/state.txt: one line per device on the simulated line; beside it the
// files some devices keep (DIR/<UID>.fw).
#pragma once

#include <string>
#include <vector>

// Replaces the file at path with content, whole or not at all; false when it
// cannot be written.
bool sim_writeFile(const std::string& path, const std::string& content);
// Replaces DIR/state.txt with the lines; false when it cannot be written.
bool sim_writeStateFile(const std::string& dir, const std::vector<std::string>& lines);
