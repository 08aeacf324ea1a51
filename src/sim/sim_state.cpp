/*
 * Reads whole regular files and writes whole files by writing PATH.new and renaming it over PATH
 * only after every byte is written, so a failed write leaves any old PATH as it was. state.txt is
 * its lines, each ending with a newline.
 */
#include "sim/sim_state.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/os_file.h"

bool sim_readWhole(const std::string& path, std::string& text, std::string* why)
{
    const int fd = os_openRegular(path.c_str(), why);
    if (fd < 0) {
        return false;
    }
    char chunk[4096];
    ssize_t got;
    // Reads until read returns 0 at the end or below 0 on failure; the text is appended to, not
    // cleared, and only a clean end counts as success.
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(got));
    }
    if (got < 0 && why) {
        *why = os_failure("cannot be read");
    }
    ::close(fd);
    return got == 0;
}

// "PATH:LINE: cannot be written (REASON)" for a write that stopped after
// `written` bytes of content.
static std::string writeError(const std::string& path, const std::string& content, size_t written)
{
    const auto line = std::count(content.begin(), content.begin() + static_cast<long>(written), '\n') + 1;
    return path + ":" + std::to_string(line) + ": " + os_failure("cannot be written");
}

bool sim_writeFile(const std::string& path, const std::string& content, std::string& error)
{
    const std::string partial = path + ".new";
    std::FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f) {
        error = writeError(path, content, 0);
        return false;
    }
    // Unbuffered: a short write tells how far the content got.
    std::setvbuf(f, nullptr, _IONBF, 0);
    const size_t written = std::fwrite(content.data(), 1, content.size(), f);
    const bool whole = written == content.size();
    if (!whole) {
        error = writeError(path, content, written);
    }
    // A close failure is reported only after a whole write; a short write keeps its own error.
    if (std::fclose(f) != 0 && whole) {
        error = writeError(path, content, written);
        return false;
    }
    if (whole && std::rename(partial.c_str(), path.c_str()) != 0) {
        error = writeError(path, content, 0);
        return false;
    }
    // A short write returns false with the error set above, without renaming.
    return whole;
}

bool sim_writeStateFile(const std::string& dir, const std::vector<std::string>& lines, std::string& error)
{
    std::string text;
    for (const std::string& line : lines) {
        // Every line, the last included, ends with a newline.
        text += line;
        text += '\n';
    }
    return sim_writeFile(dir + "/state.txt", text, error);
}
