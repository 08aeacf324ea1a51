/*
 * Reads a whole file into a caller's buffer: read_file opens it through os_openRegular, wraps the
 * descriptor in a stream and passes it to read_fileData, which copies bytes up to capacity and
 * then checks for more.
 */
#include "devices/fileio.h"

#include <unistd.h>

#include "platform/os_file.h"

int read_fileData(FILE* file, uint8_t* buffer, int capacity, bool* truncated)
{
    int stored = 0;
    int c;
    while (stored < capacity && (c = std::fgetc(file)) != EOF) {
        buffer[stored++] = static_cast<uint8_t>(c);
    }
    // Only a full buffer probes one more byte, which is consumed but not stored: capacity 4 on a
    // 6-byte file stores 4 and reports truncated.
    const bool more = stored == capacity && std::fgetc(file) != EOF;
    if (std::ferror(file)) {
        return -1;
    }
    if (truncated) {
        *truncated = more;
    }
    return stored;
}

int read_file(const char* path, uint8_t* buffer, int capacity, bool* truncated, std::string* why)
{
    const int fd = os_openRegular(path, why);
    if (fd < 0) {
        return -1;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        // Without a stream the descriptor is still open, so it is closed here; after a successful
        // fdopen, the fclose below closes it.
        if (why) {
            *why = os_failure("cannot be opened");
        }
        ::close(fd);
        return -1;
    }
    const int stored = read_fileData(file, buffer, capacity, truncated);
    if (stored < 0 && why) {
        *why = os_failure("cannot be read");
    }
    std::fclose(file);
    return stored;
}
