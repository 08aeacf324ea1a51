// Reading a file whole into a caller's buffer. Only regular files are read: a
// folder, a FIFO or a device is refused without waiting on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Reads the regular file at path into buffer, at most capacity bytes. Returns
// the number of bytes stored, or -1 when the file cannot be opened, is not a
// regular file or cannot be read to its end; then *why (when given) says so
// for a message, e.g. "is a folder". *truncated (when given) tells whether
// the file holds more than capacity bytes.
int read_file(const char* path, uint8_t* buffer, int capacity, bool* truncated = nullptr,
              std::string* why = nullptr);
// The same reading loop on a file that is already open; leaves it open.
// Returns -1 on a read error.
int read_fileData(FILE* file, uint8_t* buffer, int capacity, bool* truncated = nullptr);
