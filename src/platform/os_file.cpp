/*
 * Opens a path read-only and without blocking, then checks with fstat that the descriptor is a
 * regular file, closing it and giving a reason otherwise.
 */
#include "platform/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string os_failure(const char* what)
{
    return std::string(what) + " (" + std::strerror(errno) + ")";
}

static void tell(std::string* why, const std::string& text)
{
    if (why) {
        *why = text;
    }
}

int os_openRegular(const char* path, std::string* why)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        tell(why, os_failure("cannot be opened"));
        return -1;
    }
    struct stat st;
    // fstat on the descriptor checks the very file opened, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        tell(why, os_failure("cannot be opened"));
    } else if (!S_ISREG(st.st_mode)) {
        tell(why, S_ISDIR(st.st_mode) ? "is a folder" : "is not a regular file");
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}
