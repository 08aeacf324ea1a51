// The simulated line's description parser, and the reader of state.txt, on
// arbitrary text. A refusal names the source and the line ("fuzz.sim:LINE:
// ...") in one printable line and leaves the caller's description as it was;
// an accepted description has every value within its bounds and a UID of its
// own for every device, and an accepted state keeps a saved state for every
// device it lists and for no other.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "sim/sim_config.h"
#include "sim/sim_saved.h"

namespace {

bool printableLine(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

bool namesItsLine(const std::string& error)
{
    const std::string head = "fuzz.sim:";
    size_t at = head.size();
    while (at < error.size() && error[at] >= '0' && error[at] <= '9') {
        ++at;
    }
    return error.rfind(head, 0) == 0 && at > head.size() && error.compare(at, 2, ": ") == 0 &&
           error.size() > at + 2;
}

bool withinBounds(const SimConfig& c)
{
    if (c.cables < 0 || c.cables > SIM_MAX_CABLES || c.noise > SIM_MAX_NOISE) {
        return false;
    }
    std::set<uint32_t> uids;
    for (const SimShutterConfig& s : c.shutters) {
        const bool bytes = s.loss >= 0 && s.loss <= 255 && s.verMajor >= 0 && s.verMajor <= 255 &&
                           s.verMinor >= 0 && s.verMinor <= 255;
        if (s.uid == 0 || s.uid == 0xFFFFFFFF || s.addr < 1 || s.addr > 512 || !bytes ||
            !uids.insert(s.uid).second) {
            return false;
        }
    }
    for (const SimConverterConfig& v : c.converters) {
        if (v.device.uid == 0 || v.device.uid == 0xFFFFFFFF || v.device.addr < 1 || v.device.addr > 512 ||
            !uids.insert(v.device.uid).second || v.lamps < 0 || v.lamps > SIM_MAX_LAMPS || v.busyMs > SIM_MAX_BUSY_MS) {
            return false;
        }
    }
    return true;
}

bool savedForEach(const SimConfig& c, const SimSavedLine& saved)
{
    if (saved.size() != c.shutters.size() + c.converters.size()) {
        return false;
    }
    for (const SimConverterConfig& v : c.converters) {
        const auto found = saved.find(v.device.uid);
        if (found == saved.end() || (!found->second.lamps.empty() &&
                                     found->second.lamps.rbegin()->first >= static_cast<size_t>(v.lamps))) {
            return false;
        }
    }
    return true;
}

// The parser's verdict on text: an accepted one within bounds, a refused one
// with its error named and the description untouched.
void check(bool accepted, const SimConfig& config, const SimConfig& untouched, const std::string& error)
{
    if (accepted) {
        if (!withinBounds(config)) {
            std::abort();
        }
        return;
    }
    const bool same = config.cables == untouched.cables && config.shutters.size() == untouched.shutters.size() &&
                      config.converters.size() == untouched.converters.size();
    if (!same || !printableLine(error) || !namesItsLine(error)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const SimConfig untouched = sim_defaultConfig();
    SimConfig config = untouched;
    std::string error;
    check(sim_parseConfig(text, "fuzz.sim", config, error), config, untouched, error);

    // As state.txt, in a folder that holds no firmware file.
    SimConfig state = untouched;
    SimSavedLine saved;
    const bool accepted = sim_parseState(text, "fuzz.sim", "/nonexistent", state, saved, error);
    check(accepted, state, untouched, error);
    if (accepted ? !savedForEach(state, saved) : !saved.empty()) {
        std::abort();
    }
    return 0;
}
