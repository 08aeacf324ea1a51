/*
 * Shows a converter's DMX patch and writes a new one. service_patch checks that the converter
 * answered; when elements or a fill start were given, writePatch copies the registry's patch,
 * applies them, warns of overlaps with the line file, and patch_write sends it, reads the setup
 * back and compares element by element. The report always gets the device, and the patch listing
 * when it is a converter.
 */
#include "service/service_patch.h"

#include <algorithm>

#include "dali/app_dali.h"
#include "devices/app_setup.h"
#include "service/command_report.h"
#include "service/service_kind.h"
#include "service/service_linefile.h"
#include "service/service_monitor.h"

namespace {

// Each element read back that differs from the one written, joined by "; ": "short 3 reads back
// DMX 0 (written 20)".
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

// Short address s of each lamp follows DMX address start + s; the other
// elements stay. false, with rep failed, when a lamp's element would pass
// DMX 512 or no lamp has a short address.
bool fillFromLamps(uint32_t uid, int start, int16_t* patch, ServiceReport& rep)
{
    monitor_progress("reading the DALI list", ProgressKind::Elapsed);
    app_dali_read(uid);
    const dev_record* r = getDevUID(uid);
    // dali_rec must name this converter, or the list read belongs to none or another and the
    // converter is reported silent.
    if (dali_rec != uid || !r) {
        command_silent(rep, uid);
        return false;
    }
    int filled = 0;
    for (int i = 0; i < dali_entries(r); ++i) {
        const int s = r->dali[i].shortAddr;
        // Short addresses of 64 and more, 255 for none among them, have no element.
        if (s >= DEV_PATCH_SIZE) {
            continue;
        }
        // Start 500 and short 13 give 513: the request fails, and since patch is only local
        // nothing is sent.
        if (start + s > SERVICE_DMX_MAX) {
            command_fail(rep, SERVICE_USAGE,
                         "short address " + command_number(s) + " would follow DMX " + command_number(start + s) +
                             ", past 512; nothing was written");
            return false;
        }
        patch[s] = static_cast<int16_t>(start + s);
        ++filled;
    }
    if (filled == 0) {
        command_fail(rep, SERVICE_USAGE, service_hex(uid) + " has no lamp with a short address: nothing to fill");
        return false;
    }
    // done ends in ", " so that writePatch's "patch written and read back" completes the sentence.
    rep.done = command_number(filled) + (filled == 1 ? " element" : " elements") + " filled from DMX " +
               command_number(start) + ", ";
    return true;
}

void writePatch(const ServiceRequest& r, ServiceReport& rep)
{
    int16_t patch[DEV_PATCH_SIZE];
    std::copy(std::begin(getDevUID(r.uid)->dmxPatch), std::end(getDevUID(r.uid)->dmxPatch), patch);
    for (const PatchChange& c : r.patch) {
        // The given elements go first, so a fill overrides them where a lamp's short address
        // matches.
        patch[c.shortAddr] = static_cast<int16_t>(c.dmx);
    }
    if (r.fillStart && !fillFromLamps(r.uid, *r.fillStart, patch, rep)) {
        return;
    }
    // Only the patch is replaced in this view of the converter; the overlap warnings it feeds do
    // not stop the write.
    LineDevice after = linefile_ofRecord(*getDevUID(r.uid), DeviceKind::Converter, false, false);
    std::copy(std::begin(patch), std::end(patch), after.patch->begin());
    command_overlapWarnings(rep, after, r.lineFile);
    std::string error;
    const int status = patch_write(r.uid, patch, error);
    if (status != SERVICE_OK) {
        command_fail(rep, status, error);
        return;
    }
    rep.done += "patch written and read back";
}

}  // namespace

int patch_write(uint32_t uid, const int16_t* patch, std::string& error)
{
    // A send that does not return 1, or a setup that cannot be read back, both count as silence.
    if (app_setup_dali_send_patch(uid, patch) != 1 || !command_readSetup(uid)) {
        error = service_hex(uid) + " did not answer";
        return SERVICE_SILENT;
    }
    const std::string differences = patchDifferences(*getDevUID(uid), patch);
    if (!differences.empty()) {
        error = service_hex(uid) + " reads back another patch: " + differences;
        return SERVICE_MISMATCH;
    }
    return SERVICE_OK;
}

void service_patch(const ServiceRequest& r, ServiceReport& rep)
{
    if (command_converterAnswered(r.uid, rep, "patch") && (!r.patch.empty() || r.fillStart)) {
        writePatch(r, rep);
    }
    rep.devices.push_back(command_deviceReport(r.uid, rep.status != SERVICE_SILENT));
    rep.patch = kind_of(r.uid) == DeviceKind::Converter;
}
