// Opening a file that is to be read whole: only a regular file is opened, and
// the open never waits (a FIFO without a writer is refused, not waited on).
#pragma once

#include <string>

// A descriptor of the regular file at path, open for reading, or -1; then
// *why (when given) says why for a message: "cannot be opened (REASON)",
// "is a folder" or "is not a regular file".
int os_openRegular(const char* path, std::string* why);
// "what (REASON)", REASON being the system's text for the last error.
std::string os_failure(const char* what);
