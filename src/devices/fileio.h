// Reading a file whole into a caller's buffer.
#pragma once

#include <cstdint>
#include <cstdio>

// Reads the file at path into buffer, at most capacity bytes. Returns the
// number of bytes stored, or -1 when the file cannot be opened. *truncated
// (when given) tells whether the file holds more than capacity bytes.
int read_file(const char* path, uint8_t* buffer, int capacity, bool* truncated = nullptr);
// The same reading loop on a file that is already open; leaves it open.
int read_fileData(FILE* file, uint8_t* buffer, int capacity, bool* truncated = nullptr);
