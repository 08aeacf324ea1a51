/*
 * Reads the line's devices and writes their configuration to a file. setupsRead picks the devices:
 * with no UIDs it runs a discovery and keeps the ones that answered, otherwise it reads each named
 * device's setup and gathers the silent ones into one failure. save_readLine then reads each
 * answering converter's lamps, reports every device and stores a LineDevice built from that report
 * in line, keyed by UID. service_save checks that the file can be written, reads the line, refuses
 * the result when the cable watch counted a new failure meanwhile, then writes the file and lists
 * one summary step per device.
 */
#include "service/service_save.h"

#include "dali/app_dali.h"
#include "platform/ft_watch.h"
#include "service/command_report.h"
#include "service/service_discover.h"
#include "service/service_monitor.h"

namespace {

// The devices to read: a discovery's (which reads their setup too) or the
// ones named. The UIDs that answered the setup read, in order.
std::vector<uint32_t> setupsRead(const std::vector<uint32_t>& uids, ServiceReport& rep)
{
    std::vector<uint32_t> answered;
    if (uids.empty()) {
        ServiceReport found;
        service_discover(found);
        rep.found = found.found;
        for (const DeviceReport& d : found.devices) {
            if (d.answered) {
                answered.push_back(d.record.uid);
            }
        }
        // The discovery's status and error pass on to rep, and the UIDs that answered are returned
        // either way.
        command_fail(rep, found.status, found.error);
        return answered;
    }
    monitor_progress("reading the setups", ProgressKind::Elapsed);
    std::string silentOnes;
    for (uint32_t uid : uids) {
        if (command_readSetup(uid)) {
            answered.push_back(uid);
        } else {
            // The silent UIDs gather into one text, each after a space, so a single failure names
            // them all.
            silentOnes += " " + service_hex(uid);
        }
    }
    if (!silentOnes.empty()) {
        command_fail(rep, SERVICE_SILENT, "did not answer the setup read:" + silentOnes);
    }
    return answered;
}

std::string summary(const LineDevice& d)
{
    // A device with no address shows addr=0, and a converter with no lamp list shows lamps=0.
    std::string text = service_hex(d.uid) + " " + kind_name(d.kind) + " addr=" + command_number(d.addr.value_or(0));
    if (d.kind == DeviceKind::Converter) {
        text += " patch-enable=" + command_number(d.patchEnable.value_or(0)) +
                " lamps=" + command_number(d.lamps ? static_cast<int>(d.lamps->size()) : 0);
    }
    return text;
}

}  // namespace

bool save_readLamps(uint32_t uid)
{
    if (dev_record* r = getDevUID(uid)) {
        // The converter's lamp entries are cleared first, so lamps from an earlier read cannot
        // outlive an answer that carries fewer.
        std::fill(std::begin(r->dali), std::end(r->dali), dali_entry{});
    }
    read_dali_from_dev(uid);
    // The read counts as answered only when dali_rec names this UID afterwards.
    return dali_rec == uid;
}

bool save_readLine(const std::vector<uint32_t>& uids, LineConfig& line, ServiceReport& rep)
{
    const std::vector<uint32_t> answered = setupsRead(uids, rep);
    int converter = 0;
    int converters = 0;
    for (uint32_t uid : answered) {
        // Converters are counted first so each progress label can say, for example, "(2 of 5)".
        converters += kind_of(uid) == DeviceKind::Converter ? 1 : 0;
    }
    for (uint32_t uid : answered) {
        bool heard = true;
        if (kind_of(uid) == DeviceKind::Converter) {
            const std::string label = "reading the lamps of " + service_hex(uid) + " (" +
                                      command_number(++converter) + " of " + command_number(converters) + ")";
            monitor_progress(label.c_str(), ProgressKind::Elapsed);
            // Devices other than converters count as heard, since their setup already answered.
            heard = save_readLamps(uid);
        }
        if (!heard) {
            command_silent(rep, uid);
        }
        rep.devices.push_back(command_deviceReport(uid, heard));
        const dev_record& record = rep.devices.back().record;
        // The LineDevice comes from the record in the report just pushed, with the lamps just
        // read; lamp parameters are asked for only when command_readsParams allows them for that
        // record.
        line[uid] = linefile_ofRecord(record, kind_of(uid), true, command_readsParams(record));
    }
    // Any failure recorded in rep, including those of setupsRead, makes this false, even though
    // line may still hold the devices that were read.
    return rep.status == SERVICE_OK;
}

void service_save(const ServiceRequest& r, ServiceReport& rep)
{
    rep.file = r.file;
    rep.brief = true;
    std::string error;
    // Checked before the slow read of the line, so an unwritable path fails at once.
    if (!linefile_canWrite(r.file, error)) {
        command_fail(rep, SERVICE_USAGE, error);
        return;
    }
    // A cable that fails while the line is read leaves devices unread, and
    // the line watch may tell so only after this command has ended: such a
    // line is not saved.
    const int cableFailures = ft_watchFailures();
    LineConfig line;
    if (!save_readLine(r.uids, line, rep)) {
        return;
    }
    if (ft_watchFailures() > cableFailures) {
        command_fail(rep, SERVICE_SILENT, "the cable failed while the line was read: nothing was saved");
        return;
    }
    if (!linefile_write(r.file, line, error)) {
        command_fail(rep, SERVICE_USAGE, error);
        return;
    }
    for (const auto& [uid, d] : line) {
        // One step per device, in the order line iterates them.
        rep.steps.push_back(summary(d));
    }
    const int count = static_cast<int>(line.size());
    // For example, 1 gives "1 device saved to FILE" and 3 gives "3 devices saved to FILE".
    rep.done = command_number(count) + (count == 1 ? " device" : " devices") + " saved to " + r.file;
}
