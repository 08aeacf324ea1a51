// DIR/state.txt: one line per device on the simulated line; beside it the
// files some devices keep (DIR/<UID>.fw). Also the reading and writing of
// whole files that the simulated line's inputs and outputs share.
#pragma once

#include <string>
#include <vector>

// The whole text of the regular file at path; false with *why (when given)
// when it is not a regular file or cannot be read. Never waits on a FIFO.
bool sim_readWhole(const std::string& path, std::string& text, std::string* why = nullptr);
// Replaces the file at path with content, whole or not at all. False when it
// cannot be written; then error is "PATH:LINE: cannot be written (REASON)",
// LINE being the line of content where writing stopped.
bool sim_writeFile(const std::string& path, const std::string& content, std::string& error);
// Replaces DIR/state.txt with the lines; false with error as sim_writeFile.
bool sim_writeStateFile(const std::string& dir, const std::vector<std::string>& lines, std::string& error);
