/*
 * One device is built for each configured device: shutters first, then converters, each in the
 * order given, which matches the order of state.txt.
 */
#include "sim/sim_device.h"

#include "sim/sim_converter.h"

std::vector<std::unique_ptr<SimDevice>> sim_makeDevices(const SimConfig& config)
{
    std::vector<std::unique_ptr<SimDevice>> devices;
    for (const SimShutterConfig& s : config.shutters) {
        devices.push_back(std::make_unique<SimShutter>(s));
    }
    for (const SimConverterConfig& c : config.converters) {
        devices.push_back(std::make_unique<SimConverter>(c));
    }
    return devices;
}
