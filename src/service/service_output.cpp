/*
 * Turns a command's ServiceReport into plain text or one JSON document, and prints warnings,
 * errors and notes. output_text prints the steps and differences when brief, otherwise each
 * converter outcome or found UID, each device's setup and the first device's lamps or patch, then
 * the done line either way; reportJson puts all of it in the document whatever brief says. An item
 * the device did not report, judged by its bit in the record's reported mask, shows as "-" in text
 * and null in JSON. Notes go to a file-scope destination that stays unset until output_notesTo.
 */
#include "service/service_output.h"

#include <nlohmann/json.hpp>

#include "dali/app_dali.h"
#include "service/service_linefile.h"

using nlohmann::json;

namespace {

int lampCount(const dev_record& r)
{
    return dali_entries(&r);
}

// The text of an item when the device reported it, "-" when not.
std::string shown(const dev_record& r, uint16_t item, const std::string& text)
{
    return (r.reported & item) ? text : "-";
}

std::string pairText(const uint8_t (&pair)[2])
{
    // Two values joined by a comma, as in "3,7".
    return std::to_string(pair[0]) + "," + std::to_string(pair[1]);
}

void deviceText(FILE* out, const DeviceReport& d)
{
    const dev_record& r = d.record;
    // A device that did not answer gets this one line; its kind and items are left out.
    if (!d.answered) {
        std::fprintf(out, "%s did not answer\n", service_hex(r.uid).c_str());
        return;
    }
    std::fprintf(out, "%s %s\n", service_hex(r.uid).c_str(), kind_name(d.kind));
    std::fprintf(out, "  addr=%s loss=%s display=%s limit=%s ver=%s\n",
                 shown(r, DEV_ITEM_ADDR, std::to_string(r.addr)).c_str(),
                 shown(r, DEV_ITEM_LOSS, output_loss(r.lossMode)).c_str(),
                 shown(r, DEV_ITEM_DISPLAY, pairText(r.display)).c_str(),
                 shown(r, DEV_ITEM_LIMIT, pairText(r.limit)).c_str(),
                 shown(r, DEV_ITEM_VERSION, output_version(r)).c_str());
    if (d.kind == DeviceKind::Converter) {
        std::fprintf(out, "  dali=%s patch-enable=%s patch=%s\n",
                     shown(r, DEV_ITEM_DALI_COUNT, std::to_string(r.daliCount)).c_str(),
                     shown(r, DEV_ITEM_PATCH_EN, std::to_string(r.patchEn)).c_str(),
                     shown(r, DEV_ITEM_PATCH, output_patchList(r)).c_str());
    }
}

void lampsText(FILE* out, const dev_record& r, bool params)
{
    // The count is printed even when it is zero, and then nothing follows.
    std::fprintf(out, "DALI lamps of %s: %d\n", service_hex(r.uid).c_str(), lampCount(r));
    if (lampCount(r) == 0) {
        return;
    }
    // "#" is the lamp's row in the DALI window, which counts from 1.
    std::fputs("entry   # short long   phys  max  min   on fail fade\n", out);
    for (int i = 0; i < lampCount(r); ++i) {
        const dali_entry& e = r.dali[i];
        // Entry counts from 0 and the window row from 1, so entry 0 is row 1; the long address is
        // six zero-padded hexadecimal digits.
        std::fprintf(out, "%5d %3d %5d %06X", i, i + 1, e.shortAddr, static_cast<unsigned>(e.longAddr));
        if (params) {
            const dali_param& p = e.param;
            // fade is split into its high and low four bits: 0x47 prints as "4/7".
            std::fprintf(out, " %4d %4d %4d %4d %4d %2d/%d\n", p.physMin, p.levelMax, p.levelMin, p.levelPowerOn,
                         p.levelFail, p.fade >> 4, p.fade & 0x0F);
        } else {
            // Dashes keep the columns aligned when the parameters were not read.
            std::fputs("    -    -    -    -    -    -\n", out);
        }
    }
}

void patchText(FILE* out, const dev_record& r)
{
    std::fprintf(out, "patch of %s (patch-enable=%d):\n", service_hex(r.uid).c_str(), r.patchEn);
    bool any = false;
    // The index is the short address; elements holding 0 are skipped.
    for (int i = 0; i < DEV_PATCH_SIZE; ++i) {
        if (r.dmxPatch[i] != 0) {
            std::fprintf(out, "  short %2d -> DMX %d\n", i, r.dmxPatch[i]);
            any = true;
        }
    }
    if (!any) {
        std::fputs("  no short address is patched\n", out);
    }
}

json lampsJson(const dev_record& r, bool params)
{
    json lamps = json::array();
    for (int i = 0; i < lampCount(r); ++i) {
        // Going through linefile_lampJson gives the same keys as a lamp in the line file, with
        // windowRow added.
        json lamp = json(linefile_lampJson(linefile_lamp(r.dali[i], params), i));
        lamp["windowRow"] = i + 1;  // the DALI window counts its rows from 1
        lamps.push_back(lamp);
    }
    return lamps;
}

json deviceJson(const DeviceReport& d)
{
    const dev_record& r = d.record;
    json device = {{"uid", service_hex(r.uid)}, {"answered", d.answered}, {"kind", kind_name(d.kind)}};
    if (!d.answered) {
        return device;
    }
    // An item the device did not report is null.
    auto item = [&r](uint16_t bit, json value) { return (r.reported & bit) ? value : json(nullptr); };
    device.update({{"addr", item(DEV_ITEM_ADDR, r.addr)},
                   {"loss", item(DEV_ITEM_LOSS, r.lossMode)},
                   {"lossText", item(DEV_ITEM_LOSS, lossOfDmx[r.lossMode & 3])},
                   {"display", item(DEV_ITEM_DISPLAY, {r.display[0], r.display[1]})},
                   {"limit", item(DEV_ITEM_LIMIT, {r.limit[0], r.limit[1]})},
                   {"version", item(DEV_ITEM_VERSION, output_version(r))}});
    if (d.kind == DeviceKind::Converter) {
        device.update({{"dali", item(DEV_ITEM_DALI_COUNT, r.daliCount)},
                       {"patchEnable", item(DEV_ITEM_PATCH_EN, r.patchEn)},
                       {"patch", item(DEV_ITEM_PATCH, std::vector<int>(std::begin(r.dmxPatch), std::end(r.dmxPatch)))}});
    }
    return device;
}

json uidsJson(const std::vector<uint32_t>& uids)
{
    json list = json::array();
    for (uint32_t uid : uids) {
        list.push_back(service_hex(uid));
    }
    return list;
}

json differencesJson(const std::vector<LineDifference>& differences)
{
    json list = json::array();
    for (const LineDifference& d : differences) {
        list.push_back({{"uid", service_hex(d.uid)}, {"what", d.what}, {"saved", d.saved}, {"now", d.now}});
    }
    return list;
}

// What the commands over a saved line add: the file, what was done to each
// device, the differences check found.
void lineFileJson(const ServiceReport& rep, json& doc)
{
    if (!rep.file.empty()) {
        doc["file"] = rep.file;
    }
    if (!rep.steps.empty()) {
        doc["steps"] = rep.steps;
    }
    // For check the list is always present, an empty array when nothing differs.
    if (rep.command == "check") {
        doc["differences"] = differencesJson(rep.differences);
    }
}

void briefText(FILE* out, const ServiceReport& rep)
{
    for (const std::string& step : rep.steps) {
        std::fprintf(out, "%s\n", step.c_str());
    }
    for (const LineDifference& d : rep.differences) {
        // Each difference as "UID: what: saved -> now".
        std::fprintf(out, "%s: %s: %s -> %s\n", service_hex(d.uid).c_str(), d.what.c_str(), d.saved.c_str(),
                     d.now.c_str());
    }
}

// Each converter of a network write with its outcome, or the UIDs found;
// each device's setup, and the lamps or the patch of the first.
void devicesText(FILE* out, const ServiceReport& rep)
{
    for (const ConverterOutcome& o : rep.converters) {
        std::fprintf(out, "%s %s\n", service_hex(o.uid).c_str(), service_outcomeText(o).c_str());
    }
    // The found UIDs are listed only when no converter outcome was.
    for (uint32_t uid : rep.converters.empty() ? rep.found : std::vector<uint32_t>{}) {
        std::fprintf(out, "%s\n", service_hex(uid).c_str());
    }
    if (!rep.found.empty() && !rep.devices.empty()) {
        std::fputs("\n", out);
    }
    for (const DeviceReport& d : rep.devices) {
        deviceText(out, d);
    }
    // Lamps need an answering first device; the patch is shown for the first device whether or not
    // it answered.
    if (rep.lamps && !rep.devices.empty() && rep.devices.front().answered) {
        lampsText(out, rep.devices.front().record, rep.lampParams);
    }
    if (rep.patch && !rep.devices.empty()) {
        patchText(out, rep.devices.front().record);
    }
}

json reportJson(const ServiceReport& rep)
{
    json doc = {{"command", rep.command}, {"status", rep.status}};
    // The error text is added only when the command failed.
    if (rep.status != SERVICE_OK) {
        doc["error"] = rep.error;
    }
    if (!rep.done.empty()) {
        doc["done"] = rep.done;
    }
    // discover always carries "found", even empty; other commands only when they found something.
    if (rep.command == "discover" || !rep.found.empty()) {
        doc["found"] = uidsJson(rep.found);
    }
    json devices = json::array();
    for (size_t i = 0; i < rep.devices.size(); ++i) {
        json device = deviceJson(rep.devices[i]);
        // As in the text output, only the first device gets its lamps.
        if (i == 0 && rep.lamps && rep.devices[i].answered) {
            device["lamps"] = lampsJson(rep.devices[i].record, rep.lampParams);
        }
        devices.push_back(device);
    }
    doc["devices"] = devices;
    if (rep.newUid) {
        doc["newUid"] = service_hex(*rep.newUid);
    }
    if (!rep.converters.empty()) {
        json converters = json::array();
        for (const ConverterOutcome& o : rep.converters) {
            converters.push_back({{"uid", service_hex(o.uid)},
                                  {"status", o.status},
                                  {"readBack", o.readBack},
                                  {"outcome", service_outcomeText(o)}});
        }
        doc["converters"] = converters;
    }
    lineFileJson(rep, doc);
    if (!rep.warnings.empty()) {
        doc["warnings"] = rep.warnings;
    }
    return doc;
}

}  // namespace

// While this is null, output_note drops every note.
static FILE* notesOut = nullptr;
static bool notesJson = false;

void output_notesTo(FILE* out, bool json)
{
    notesOut = out;
    notesJson = json;
}

void output_note(const std::string& text)
{
    if (!notesOut) {
        return;
    }
    // With JSON the note goes to stderr with the program's prefix, whatever out was given, so the
    // output stays one document; notesOut must still be set.
    FILE* to = notesJson ? stderr : notesOut;
    std::fprintf(to, "%s%s\n", notesJson ? "obscuron-service: " : "", text.c_str());
    // Flushed so the note is seen before the step it announces.
    std::fflush(to);
}

std::string output_version(const dev_record& r)
{
    return std::to_string(r.ver[0]) + "." + std::to_string(r.ver[1]);
}

std::string output_loss(int lossMode)
{
    // The number shown is the full value; the name is chosen by its low two bits.
    return std::to_string(lossMode) + " (" + lossOfDmx[lossMode & 3] + ")";
}

std::string output_patchList(const dev_record& r)
{
    std::string text;
    for (int i = 0; i < DEV_PATCH_SIZE; ++i) {
        if (r.dmxPatch[i] != 0) {
            // Pairs "short:DMX" of the nonzero elements, a comma before all but the first.
            text += (text.empty() ? "" : ",") + std::to_string(i) + ":" + std::to_string(r.dmxPatch[i]);
        }
    }
    return text.empty() ? "-" : text;
}

void output_text(FILE* out, const ServiceReport& rep)
{
    // Brief output leaves out the device listing; the done line follows either way.
    if (rep.brief) {
        briefText(out, rep);
    } else {
        devicesText(out, rep);
    }
    if (!rep.done.empty()) {
        std::fprintf(out, "%s\n", rep.done.c_str());
    }
    std::fflush(out);
}

std::string output_jsonText(const ServiceReport& rep)
{
    // dump(2) indents by two spaces and adds no newline; output_json prints that newline.
    return reportJson(rep).dump(2);
}

void output_json(FILE* out, const ServiceReport& rep)
{
    std::fprintf(out, "%s\n", output_jsonText(rep).c_str());
    std::fflush(out);
}

void output_error(FILE* err, const ServiceReport& rep)
{
    // Warnings come first and are printed even when the command succeeded.
    for (const std::string& w : rep.warnings) {
        std::fprintf(err, "obscuron-service: warning: %s\n", w.c_str());
    }
    if (rep.status != SERVICE_OK) {
        std::fprintf(err, "obscuron-service: %s\n", rep.error.c_str());
    }
}
