/*
 * Parses the simulated line's log. Each TX line with an n= field becomes a LoggedFrame, and every
 * other line is passed over.
 */
#include "support/line_log.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

bool readTxFrame(const std::string& line, LoggedFrame& frame)
{
    const size_t count = line.find(" n=");
    if (count == std::string::npos ||
        std::sscanf(line.c_str(), "%lf TX break=%d mab=%d", &frame.t, &frame.breakUs, &frame.mabUs) != 3) {
        return false;
    }
    // The text keeps everything from n= on. The word after n= is skipped and each later word is
    // read as hex; std::stoul throws on a word that is not hex.
    frame.text = line.substr(count + 1);
    frame.bytes.clear();
    std::istringstream in(frame.text);
    std::string word;
    in >> word;  // n=N
    for (std::string hex; in >> hex;) {
        frame.bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
    }
    return true;
}

std::vector<LoggedFrame> txFramesOf(const std::vector<std::string>& lines)
{
    std::vector<LoggedFrame> frames;
    LoggedFrame f;
    for (const std::string& line : lines) {
        if (readTxFrame(line, f)) {
            frames.push_back(f);
        }
    }
    return frames;
}

bool startsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& head)
{
    return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}
