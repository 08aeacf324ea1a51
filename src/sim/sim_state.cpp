#include "sim/sim_state.h"

#include <cstdio>

bool sim_writeStateFile(const std::string& dir, const std::vector<std::string>& lines)
{
    const std::string path = dir + "/state.txt";
    const std::string partial = path + ".new";
    std::FILE* f = std::fopen(partial.c_str(), "w");
    if (!f) {
        return false;
    }
    for (const std::string& line : lines) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
    }
    const bool written = std::fclose(f) == 0;
    return written && std::rename(partial.c_str(), path.c_str()) == 0;
}
