#include "sim/sim_state.h"

#include <cstdio>

bool sim_writeFile(const std::string& path, const std::string& content)
{
    const std::string partial = path + ".new";
    std::FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f) {
        return false;
    }
    const bool all = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    const bool written = std::fclose(f) == 0 && all;
    return written && std::rename(partial.c_str(), path.c_str()) == 0;
}

bool sim_writeStateFile(const std::string& dir, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return sim_writeFile(dir + "/state.txt", text);
}
