#include "service/service_patch.h"

#include <algorithm>

#include "devices/app_setup.h"
#include "service/command_report.h"
#include "service/service_kind.h"

namespace {

std::string patchDifferences(const dev_record& r, const int16_t* written)
{
    std::string text;
    for (int i = 0; i < DEV_PATCH_SIZE; ++i) {
        if (r.dmxPatch[i] != written[i]) {
            text += std::string(text.empty() ? "" : "; ") + "short " + command_number(i) + " reads back DMX " +
                    command_number(r.dmxPatch[i]) + " (written " + command_number(written[i]) + ")";
        }
    }
    return text;
}

void writePatch(const ServiceRequest& r, ServiceReport& rep)
{
    int16_t patch[DEV_PATCH_SIZE];
    std::copy(std::begin(getDevUID(r.uid)->dmxPatch), std::end(getDevUID(r.uid)->dmxPatch), patch);
    for (const PatchChange& c : r.patch) {
        patch[c.shortAddr] = static_cast<int16_t>(c.dmx);
    }
    if (app_setup_dali_send_patch(r.uid, patch) != 1 || !command_readSetup(r.uid)) {
        command_silent(rep, r.uid);
        return;
    }
    const std::string differences = patchDifferences(*getDevUID(r.uid), patch);
    if (!differences.empty()) {
        command_fail(rep, SERVICE_MISMATCH, service_hex(r.uid) + " reads back another patch: " + differences);
    }
    rep.done = "patch written and read back";
}

}  // namespace

void service_patch(const ServiceRequest& r, ServiceReport& rep)
{
    if (command_converterAnswered(r.uid, rep, "patch") && !r.patch.empty()) {
        writePatch(r, rep);
    }
    rep.devices.push_back(command_deviceReport(r.uid, rep.status != SERVICE_SILENT));
    rep.patch = kind_of(r.uid) == DeviceKind::Converter;
}
