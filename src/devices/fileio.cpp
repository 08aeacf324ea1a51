#include "devices/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int read_fileData(FILE* file, uint8_t* buffer, int capacity, bool* truncated)
{
    int stored = 0;
    int c;
    while (stored < capacity && (c = std::fgetc(file)) != EOF) {
        buffer[stored++] = static_cast<uint8_t>(c);
    }
    const bool more = stored == capacity && std::fgetc(file) != EOF;
    if (std::ferror(file)) {
        return -1;
    }
    if (truncated) {
        *truncated = more;
    }
    return stored;
}

static void tell(std::string* why, const std::string& text)
{
    if (why) {
        *why = text;
    }
}

// "what (the system's reason)", from errno.
static std::string failed(const char* what)
{
    return std::string(what) + " (" + std::strerror(errno) + ")";
}

// Opens path for reading when it is a regular file; -1 otherwise. The open
// does not block, so a FIFO without a writer is refused rather than waited on.
static int openRegular(const char* path, std::string* why)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        tell(why, failed("cannot be opened"));
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        tell(why, failed("cannot be opened"));
    } else if (!S_ISREG(st.st_mode)) {
        tell(why, S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

int read_file(const char* path, uint8_t* buffer, int capacity, bool* truncated, std::string* why)
{
    const int fd = openRegular(path, why);
    FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (!file) {
        if (fd >= 0) {
            tell(why, failed("cannot be opened"));
            ::close(fd);
        }
        return -1;
    }
    const int stored = read_fileData(file, buffer, capacity, truncated);
    if (stored < 0) {
        tell(why, failed("cannot be read"));
    }
    std::fclose(file);
    return stored;
}
