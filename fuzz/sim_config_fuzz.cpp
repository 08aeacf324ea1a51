// The simulated line's description parser on arbitrary text. A refusal
// names the source and the line ("fuzz.sim:LINE: ...") in one printable line
// and leaves the caller's description as it was; an accepted description
// has every value within its bounds and a UID of its own for every device.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "sim/sim_config.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    SimConfig config = sim_defaultConfig();
    const SimConfig untouched = config;
    std::string error;
    if (sim_parseConfig(text, "fuzz.sim", config, error)) {
        if (!withinBounds(config)) {
            std::abort();
        }
        return 0;
    }
    const bool same = config.cables == untouched.cables && config.shutters.size() == untouched.shutters.size() &&
                      config.converters.size() == untouched.converters.size();
    if (!same || !printableLine(error) || !namesItsLine(error)) {
        std::abort();
    }
    return 0;
}
