// The saved-line reader on any text, as a technician's file may hold
// anything: it either refuses the text with a reason or reads a line that
// the writer writes out again as a text that reads back to the same line.
// Also the conflict checks on whatever it read, which must not fault.
//
// Input: the file's text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "service/service_conflicts.h"
#include "service/service_linefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    LineConfig line;
    std::string error;
    if (!linefile_parse(text, line, error)) {
        if (error.empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    LineConfig again;
    if (!linefile_parse(linefile_text(line), again, error) || !(again == line)) {
        std::abort();  // what was read is written so that it reads the same
    }
    std::vector<LineDevice> devices;
    for (const auto& [uid, device] : line) {
        devices.push_back(device);
        if (device.lamps) {
            (void)conflict_shorts(uid, *device.lamps, {});
            (void)conflict_lampLevels(uid, *device.lamps, {});
        }
    }
    (void)conflict_overlaps(devices, {});
    return 0;
}
