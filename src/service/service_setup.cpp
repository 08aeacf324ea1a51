/*
 * Reads and writes one device's setup items and checks each write by reading it back. The writable
 * table ties each DEV_ITEM bit to its command-line name and to one or two members of setup_values,
 * so comparing, naming and printing items all walk the same list through member pointers.
 * service_setup reads the setup first and writes only when the request gives a change. writeSetup
 * lays the given values over the record, warns of conflicts judged on the device as it would be,
 * and hands over to service_writeSetup, which sends the items, reads the setup again and compares.
 */
#include "service/service_setup.h"

#include "service/command_report.h"
#include "service/service_kind.h"
#include "service/service_conflicts.h"

namespace {

// The writable items, each with its command-line name and its values.
struct WritableItem {
    // The DEV_ITEM flag that selects this item in an items mask.
    uint16_t bit;
    const char* name;
    int32_t setup_values::*first;
    int32_t setup_values::*second;  // nullptr for a one-value item
    const char* firstName;
    const char* secondName;
};

// The order here sets the order of names, values and differences in every text built from this
// table.
const WritableItem writable[] = {
    {DEV_ITEM_ADDR, "addr", &setup_values::addr, nullptr, "addr", nullptr},
    {DEV_ITEM_LOSS, "loss", &setup_values::lossMode, nullptr, "loss", nullptr},
    {DEV_ITEM_DISPLAY, "display", &setup_values::display0, &setup_values::display1, "display[0]", "display[1]"},
    {DEV_ITEM_LIMIT, "limit", &setup_values::limit0, &setup_values::limit1, "limit[0]", "limit[1]"},
    {DEV_ITEM_PATCH_EN, "patch-enable", &setup_values::patchEn, nullptr, "patch-enable", nullptr},
};

// The items a change gives.
uint16_t itemsGiven(const SetupChange& c)
{
    // For display and limit, only the first value decides whether the item counts as given.
    return static_cast<uint16_t>((c.addr ? DEV_ITEM_ADDR : 0) | (c.loss ? DEV_ITEM_LOSS : 0) |
                                 (c.display[0] ? DEV_ITEM_DISPLAY : 0) | (c.limit[0] ? DEV_ITEM_LIMIT : 0) |
                                 (c.patchEnable ? DEV_ITEM_PATCH_EN : 0));
}

setup_values valuesOf(const dev_record& r, const SetupChange& c)
{
    // Starts from what the record holds, so each item not given keeps the record's value: a change
    // giving only loss=3 yields the record's addr, display and limits with lossMode 3.
    setup_values v = service_setupOf(r);
    v.addr = c.addr.value_or(v.addr);
    v.lossMode = c.loss.value_or(v.lossMode);
    v.display0 = c.display[0].value_or(v.display0);
    v.display1 = c.display[1].value_or(v.display1);
    v.limit0 = c.limit[0].value_or(v.limit0);
    v.limit1 = c.limit[1].value_or(v.limit1);
    v.patchEn = c.patchEnable.value_or(v.patchEn);
    return v;
}

void addDifference(std::string& text, const char* name, int written, int read)
{
    if (written != read) {
        // Differences join with "; ", for example "addr written 5, read 7; loss written 3, read
        // 0".
        text += std::string(text.empty() ? "" : "; ") + name + " written " + command_number(written) + ", read " +
                command_number(read);
    }
}

// The written items in which the record differs from what was written, as
// "NAME written W, read R".
std::string setupDifferences(const dev_record& r, const setup_values& v, uint16_t items)
{
    const setup_values read = service_setupOf(r);
    std::string text;
    for (const WritableItem& item : writable) {
        if (items & item.bit) {
            addDifference(text, item.firstName, v.*item.first, read.*item.first);
            if (item.second) {
                addDifference(text, item.secondName, v.*item.second, read.*item.second);
            }
        }
    }
    return text;
}

// The device's setup as it would be after the write: for the warnings of a
// moved address or an overlapping footprint.
void warnOfConflicts(const ServiceRequest& r, const setup_values& v, ServiceReport& rep)
{
    const dev_record& record = *getDevUID(r.uid);
    const LineDevice before = linefile_ofRecord(record, kind_of(r.uid), false, false);
    LineDevice after = before;
    after.addr = v.addr;
    // Only a converter takes the new patch enable; other kinds keep the same one before and after.
    if (after.kind == DeviceKind::Converter) {
        after.patchEnable = v.patchEn;
    }
    const std::string moved = conflict_addressMove(before, after);
    if (!moved.empty()) {
        rep.warnings.push_back(moved);
    }
    // Overlaps are judged against the line file named in the request.
    command_overlapWarnings(rep, after, r.lineFile);
}

void writeSetup(const ServiceRequest& r, ServiceReport& rep)
{
    dev_record now{};
    dev_copyRecord(r.uid, &now);
    const uint16_t known = now.reported & DEV_ITEMS_WRITABLE;
    // For example, a device that reports addr and loss, with display given, gets addr, loss and
    // display written, while limit and patch enable are left untouched.
    const uint16_t items = known | itemsGiven(r.setup);
    std::string error;
    const setup_values values = valuesOf(now, r.setup);
    // The warnings are added before the write, so they stand even when the write fails.
    warnOfConflicts(r, values, rep);
    const int status = service_writeSetup(r.uid, values, items, error);
    if (status != SERVICE_OK) {
        command_fail(rep, status, error);
    }
    if (status == SERVICE_SILENT) {
        return;
    }
    // A mismatch has already failed rep but still reports "setup written", since the items went
    // out; only a silent device ends without a done text.
    rep.done = status == SERVICE_OK ? "setup written and read back" : "setup written";
    // The writable items that were neither reported nor given, which is what the done text names.
    const uint16_t left = DEV_ITEMS_WRITABLE & ~items;
    if (left != 0) {
        rep.done += "; " + service_itemNames(left) + " left alone: the device does not report them";
    }
}

}  // namespace

void service_setup(const ServiceRequest& r, ServiceReport& rep)
{
    // The setup is read fresh first, so values and reported items come from the device's latest
    // answer, and a silent device is never written.
    const bool answered = command_readSetup(r.uid);
    if (!answered) {
        command_setupSilent(rep, r.uid);
    } else if (r.setup.any()) {
        writeSetup(r, rep);
    }
    // The device report is pushed in every case, with answered telling whether the device spoke.
    rep.devices.push_back(command_deviceReport(r.uid, answered));
}

setup_values service_setupOf(const dev_record& r)
{
    return {r.addr, r.lossMode, r.display[0], r.display[1], r.limit[0], r.limit[1], r.patchEn};
}

uint16_t service_setupChanged(const setup_values& from, const setup_values& to)
{
    uint16_t changed = 0;
    for (const WritableItem& item : writable) {
        // An item counts as changed when either of its values differs: display 10,20 becoming
        // 10,21 sets DEV_ITEM_DISPLAY.
        const bool second = item.second && from.*item.second != to.*item.second;
        if (from.*item.first != to.*item.first || second) {
            changed |= item.bit;
        }
    }
    return changed;
}

std::string service_itemNames(uint16_t items)
{
    std::string names;
    for (const WritableItem& item : writable) {
        if (items & item.bit) {
            // For example, DEV_ITEM_ADDR | DEV_ITEM_LIMIT gives "addr, limit".
            names += (names.empty() ? "" : ", ") + std::string(item.name);
        }
    }
    return names;
}

std::string service_itemValues(uint16_t items, const setup_values& v)
{
    std::string text;
    for (const WritableItem& item : writable) {
        if (items & item.bit) {
            // A two-value item prints as "name=a,b".
            text += (text.empty() ? "" : " ") + std::string(item.name) + "=" + command_number(v.*item.first) +
                    (item.second ? "," + command_number(v.*item.second) : "");
        }
    }
    return text;
}

int service_writeSetup(uint32_t uid, const setup_values& v, uint16_t items, std::string& error)
{
    // A send that does not return 1 and a failed re-read are both reported as no answer.
    if (app_setup_sendItems(uid, &v, items) != 1 || !command_readSetup(uid)) {
        error = service_hex(uid) + " did not answer";
        return SERVICE_SILENT;
    }
    dev_record read{};
    dev_copyRecord(uid, &read);
    // Written items that the re-read does not report cannot be compared, so they are named as
    // unconfirmed rather than passed.
    const uint16_t unconfirmed = items & DEV_ITEMS_WRITABLE & ~read.reported;
    // Only the items that were both written and reported back are compared.
    const std::string differences = setupDifferences(read, v, items & read.reported);
    if (!differences.empty()) {
        error = service_hex(uid) + " reads back other values: " + differences;
    }
    if (unconfirmed != 0) {
        error += (error.empty() ? "" : "; ") + service_hex(uid) + " does not report " + service_itemNames(unconfirmed) +
                 ": written, but not confirmed";
    }
    // Both texts may be present, joined by "; "; any text makes the result SERVICE_MISMATCH.
    return error.empty() ? SERVICE_OK : SERVICE_MISMATCH;
}
