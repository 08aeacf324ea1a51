/*
 * Collects firmware blocks from CRC frames into a map keyed by sequence number, so image() returns
 * them sorted and a repeated block replaces the earlier copy.
 */
#include "sim/sim_loader.h"

#include <algorithm>

#include "sim/sim_frames.h"

static constexpr size_t SEQUENCE_AT = 8;
static constexpr size_t BLOCK_AT = 10;

void SimLoader::onCrcFrame(const std::vector<uint8_t>& f, int addr)
{
    const uint16_t to = sim_crcFrameAddress(f);
    if (to != SIM_ALL_ADDRESSES && to != addr) {
        return;
    }
    // A start frame clears the blocks even when the loader already runs.
    if (f[3] == SIM_TYPE_FIRMWARE_START) {
        running_ = true;
        blocks_.clear();
        return;
    }
    if (f[3] != SIM_TYPE_FIRMWARE_BLOCK || !running_) {
        return;
    }
    const uint16_t sequence = static_cast<uint16_t>(f[SEQUENCE_AT] | f[SEQUENCE_AT + 1] << 8);
    std::array<uint8_t, SIM_FW_BLOCK>& block = blocks_[sequence];
    // The block spans bytes 10..73, ending just before the CRC at 74.
    std::copy_n(f.begin() + BLOCK_AT, SIM_FW_BLOCK, block.begin());
}

std::string SimLoader::image() const
{
    std::string all;
    all.reserve(blocks_.size() * SIM_FW_BLOCK);
    for (const auto& [sequence, block] : blocks_) {
        all.append(block.begin(), block.end());
    }
    return all;
}

void SimLoader::restore(const std::string& image)
{
    running_ = true;
    blocks_.clear();
    // Blocks are renumbered from 0, so gaps in the saved sequence numbers are closed up.
    for (size_t at = 0; at + SIM_FW_BLOCK <= image.size(); at += SIM_FW_BLOCK) {
        std::array<uint8_t, SIM_FW_BLOCK>& block = blocks_[static_cast<uint16_t>(at / SIM_FW_BLOCK)];
        std::copy_n(image.begin() + static_cast<long>(at), SIM_FW_BLOCK, block.begin());
    }
}
