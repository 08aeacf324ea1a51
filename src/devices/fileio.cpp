#include "devices/fileio.h"

int read_fileData(FILE* file, uint8_t* buffer, int capacity, bool* truncated)
{
    int stored = 0;
    int c;
    while (stored < capacity && (c = std::fgetc(file)) != EOF) {
        buffer[stored++] = static_cast<uint8_t>(c);
    }
    if (truncated) {
        *truncated = stored == capacity && std::fgetc(file) != EOF;
    }
    return stored;
}

int read_file(const char* path, uint8_t* buffer, int capacity, bool* truncated)
{
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        return -1;
    }
    int stored = read_fileData(file, buffer, capacity, truncated);
    std::fclose(file);
    return stored;
}
