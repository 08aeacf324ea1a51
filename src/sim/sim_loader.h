// The firmware loader of a simulated device. A reboot frame (type 0xFF) with a
// right CRC, addressed to the device's DMX address or to all (0xFFFF), starts
// the loader afresh; in the loader every data frame (type 0xFE) with a right
// CRC, addressed in the same way, hands over its 64-byte block, kept once by
// its sequence number (bytes 8..9) however often it is repeated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr size_t SIM_FW_BLOCK = 64;

class SimLoader {
public:
    // A CRC frame whose CRC is right; addr is the device's DMX address.
    void onCrcFrame(const std::vector<uint8_t>& f, int addr);
    bool running() const { return running_; }
    // Distinct blocks held; -1 when the loader does not run.
    int blocks() const { return running_ ? static_cast<int>(blocks_.size()) : -1; }
    // The blocks held, in sequence order, 64 bytes each.
    std::string image() const;
    // Runs, holding the blocks of image (as image() gives them) as sequence
    // numbers 0, 1, ...; a last part short of a block is dropped.
    void restore(const std::string& image);

private:
    bool running_ = false;
    std::map<uint16_t, std::array<uint8_t, SIM_FW_BLOCK>> blocks_;
};
