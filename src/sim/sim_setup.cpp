/*
 * Encodes a device's setup as tag, length and value items and takes setup writes back into its
 * state. sim_setupItems builds the full item list from the state and, for a converter, its DALI
 * side; sim_reportedItems filters such a list by tag; sim_applySetupItems walks a write item by
 * item through applyItem, which holds only the tags and lengths it knows.
 */
#include "sim/sim_setup.h"

#include <algorithm>

namespace {

enum : uint8_t {
    TAG_DISPLAY = 2,
    TAG_LAMP_COUNT = 4,
    TAG_LIMIT = 5,
    TAG_PATCH = 6,
    TAG_PATCH_ENABLE = 7,
    TAG_LOSS = 13,
    TAG_ADDRESS = 14,
    TAG_VERSION = 160,
};

constexpr int LOWEST_ADDRESS = 1;
constexpr int HIGHEST_ADDRESS = 512;
// 64 patch elements of two bytes each give the 128-byte length of item 6.
constexpr size_t PATCH_BYTES = 2 * SIM_PATCH_SIZE;

void addItem(std::vector<uint8_t>& out, uint8_t tag, std::initializer_list<int> values)
{
    out.push_back(tag);
    out.push_back(static_cast<uint8_t>(values.size()));
    for (int v : values) {
        // Each value is cut to a byte; callers split 16-bit values into bytes themselves.
        out.push_back(static_cast<uint8_t>(v));
    }
}

void addPatch(std::vector<uint8_t>& out, const std::array<uint16_t, SIM_PATCH_SIZE>& patch)
{
    out.push_back(TAG_PATCH);
    out.push_back(static_cast<uint8_t>(PATCH_BYTES));
    for (uint16_t addr : patch) {
        // Low byte first, then high.
        out.push_back(static_cast<uint8_t>(addr));
        out.push_back(static_cast<uint8_t>(addr >> 8));
    }
}

void applyPatch(const uint8_t* v, SimDaliState& dali)
{
    for (size_t i = 0; i < SIM_PATCH_SIZE; ++i) {
        // Stuck elements keep their value; the others take the written one. v holds 128 bytes
        // because applyItem checks the length.
        if (!dali.stuckPatch[i]) {
            dali.patch[i] = static_cast<uint16_t>(v[2 * i] | v[2 * i + 1] << 8);
        }
    }
}

void applyItem(uint8_t tag, uint8_t length, const uint8_t* v, SimShutterState& s, SimDaliState* dali)
{
    // Without dali, a patch item is stepped over.
    if (tag == TAG_PATCH && length == PATCH_BYTES && dali) {
        applyPatch(v, *dali);
    }
    if (tag == TAG_ADDRESS && length == 2) {
        const int addr = v[0] | v[1] << 8;
        // Bytes 0x00 0x02 give 512 and are taken; 0x01 0x02 give 513 and the old address stays.
        s.addr = addr >= LOWEST_ADDRESS && addr <= HIGHEST_ADDRESS ? addr : s.addr;
    } else if (tag == TAG_LOSS && length == 1) {
        s.loss = v[0];
    } else if (tag == TAG_DISPLAY && length == 2) {
        s.display[0] = v[0];
        s.display[1] = v[1];
    } else if (tag == TAG_LIMIT && length == 2) {
        s.limit[0] = v[0];
        s.limit[1] = v[1];
    } else if (tag == TAG_PATCH_ENABLE && length == 1) {
        s.patchEn = v[0];
    }
}

}  // namespace

std::vector<uint8_t> sim_setupItems(const SimShutterState& s, const SimDaliState* dali)
{
    std::vector<uint8_t> items;
    // An address of 300 goes out as 0x2C, 0x01.
    addItem(items, TAG_ADDRESS, {s.addr & 0xFF, s.addr >> 8});
    addItem(items, TAG_LOSS, {s.loss});
    addItem(items, TAG_DISPLAY, {s.display[0], s.display[1]});
    addItem(items, TAG_LIMIT, {s.limit[0], s.limit[1]});
    addItem(items, TAG_PATCH_ENABLE, {s.patchEn});
    if (dali) {
        addItem(items, TAG_LAMP_COUNT, {static_cast<int>(dali->lamps.size())});
        addPatch(items, dali->patch);
    }
    addItem(items, TAG_VERSION, {s.verMajor, s.verMinor});
    return items;
}

void sim_applySetupItems(const uint8_t* items, size_t count, SimShutterState& s, SimDaliState* dali)
{
    size_t at = 0;
    // Each step needs the tag and length bytes and then the whole value. With count 5 and items 14
    // 2 1 0 13, the first item covers bytes 0..3, at becomes 4, 4+2 exceeds 5 and the lone 13 is
    // ignored.
    while (at + 2 <= count && at + 2 + items[at + 1] <= count) {
        applyItem(items[at], items[at + 1], items + at + 2, s, dali);
        at += 2 + items[at + 1];
    }
}

std::vector<uint8_t> sim_reportedItems(const std::vector<uint8_t>& items, const std::vector<int>& report)
{
    if (report.empty()) {
        return items;
    }
    std::vector<uint8_t> kept;
    // The same bounded walk as sim_applySetupItems; each item's tag byte is looked up in report
    // and the item is copied whole when found.
    for (size_t at = 0; at + 2 <= items.size() && at + 2 + items[at + 1] <= items.size(); at += 2 + items[at + 1]) {
        if (std::find(report.begin(), report.end(), items[at]) != report.end()) {
            kept.insert(kept.end(), items.begin() + static_cast<long>(at),
                        items.begin() + static_cast<long>(at + 2 + items[at + 1]));
        }
    }
    return kept;
}
