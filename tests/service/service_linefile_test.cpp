// The saved line's file: what it holds of a record, its text read back, the
// texts it refuses with the place named, and its writing whole or not at
// all. Then the pure parts of check and restore: the differences between two
// lines and the matching of lamps.
#include <gtest/gtest.h>

#include <filesystem>

#include "service/line_print.h"
#include "service/service_check.h"
#include "service/service_linefile.h"
#include "service/service_restore.h"
#include "support/run_program.h"

namespace {

// Builds a converter record that holds every item the tests read: two DALI entries, one with short
// address 255, a patch with in-range entries at 0 and 5 plus one at 600 and one at -1, and version
// 1 and 3. The reported mask lists the items the record is taken to carry.
dev_record converterRecord()
{
    dev_record r{};
    r.uid = 0x0C0A0001;
    r.addr = 20;
    r.lossMode = 2;
    r.display[0] = 3;
    r.display[1] = 4;
    r.limit[0] = 10;
    r.limit[1] = 250;
    r.patchEn = 1;
    r.daliCount = 2;
    r.dali[0] = {5, 0x8320B0, {85, 254, 85, 254, 254, 0x07}};
    r.dali[1] = {255, 0x00AB12, {90, 200, 100, 150, 255, 0x34}};
    r.dmxPatch[0] = 20;
    r.dmxPatch[5] = 512;
    r.dmxPatch[6] = 600;  // no DMX address: patches nothing
    // Like the 600 above, this -1 is expected to come out of linefile_ofRecord as 0 in the
    // device's patch.
    r.dmxPatch[7] = -1;
    r.ver[0] = 1;
    r.ver[1] = 3;
    r.reported = DEV_ITEMS_WRITABLE | DEV_ITEM_DALI_COUNT | DEV_ITEM_PATCH | DEV_ITEM_VERSION;
    return r;
}

// As the calls below show, the two flags after the kind decide whether lamps are kept at all and
// whether each lamp keeps its parameters. A shutter kind drops the patch, the patch enable and the
// lamps even though the record holds them.
TEST(LineFile, ARecordHoldsItsSetupPatchAndLamps)
{
    const LineDevice d = linefile_ofRecord(converterRecord(), DeviceKind::Converter, true, true);
    EXPECT_EQ(d.firmware, "1.3");
    EXPECT_EQ(d.addr, 20);
    EXPECT_EQ(d.loss, 2);
    EXPECT_EQ(d.display, (std::array<int, 2>{3, 4}));
    EXPECT_EQ(d.limit, (std::array<int, 2>{10, 250}));
    EXPECT_EQ(d.patchEnable, 1);
    // Only entries 0 and 5 survive. The record's entries 6 and 7 (600 and -1) read as 0 here, as
    // do all unset ones.
    std::array<int, DEV_PATCH_SIZE> patch{};
    patch[0] = 20;
    patch[5] = 512;
    EXPECT_EQ(d.patch, patch);
    ASSERT_TRUE(d.lamps);
    ASSERT_EQ(d.lamps->size(), 2u);
    // Entry 1 keeps short 255, its long address and its six parameter values unchanged and in
    // record order.
    EXPECT_EQ(d.lamps->at(1), (LineLamp{255, 0x00AB12, dali_param{90, 200, 100, 150, 255, 0x34}}));

    const LineDevice noParams = linefile_ofRecord(converterRecord(), DeviceKind::Converter, true, false);
    EXPECT_FALSE(noParams.lamps->at(0).param);
    EXPECT_FALSE(linefile_ofRecord(converterRecord(), DeviceKind::Converter, false, true).lamps);
    const LineDevice asShutter = linefile_ofRecord(converterRecord(), DeviceKind::Shutter, true, true);
    EXPECT_FALSE(asShutter.patch || asShutter.patchEnable || asShutter.lamps);
}

// Three devices cover the shapes a file can hold: a full converter, a shutter with only the four
// setup items, and a hand-made converter with only an address and one lamp without parameters.
// Parsing the written text must give an equal line, with absent items still absent.
TEST(LineFile, TextReadsBackAsWritten)
{
    LineConfig line;
    line[0x0C0A0001] = linefile_ofRecord(converterRecord(), DeviceKind::Converter, true, true);
    dev_record s{};
    s.uid = 0x101;
    s.addr = 1;
    // Only these four items are reported, so the shutter's device holds no firmware and no patch
    // enable.
    s.reported = DEV_ITEM_ADDR | DEV_ITEM_LOSS | DEV_ITEM_DISPLAY | DEV_ITEM_LIMIT;
    line[0x101] = linefile_ofRecord(s, DeviceKind::Shutter, false, false);
    LineDevice partial;  // a hand-written device with a few items
    partial.uid = 0x0C0A0002;
    partial.kind = DeviceKind::Converter;
    partial.addr = 40;
    partial.lamps = std::vector<LineLamp>{{3, 0x123456, std::nullopt}};
    line[0x0C0A0002] = partial;

    const std::string text = linefile_text(line);
    LineConfig read;
    std::string error;
    ASSERT_TRUE(linefile_parse(text, read, error)) << error << "\n" << text;
    EXPECT_EQ(read, line);
    // Each lamp is written on its own line, indented eight spaces, with the long address as six
    // upper-case hexadecimal digits.
    EXPECT_NE(text.find("\n        {\"entry\":1,\"short\":255,\"long\":\"00AB12\",\"physMin\":90,"), std::string::npos)
        << "a lamp a line:\n"
        << text;
    // The text must start with the format name and the version, which are the two items checked
    // before the devices.
    EXPECT_EQ(text.rfind("{\n  \"format\": \"obscuron-service line\",\n  \"version\": 1,\n", 0), 0u) << text;
}

// One refused text: the case's name, the text itself and a part that the error must contain.
struct BadFile {
    const char* name;
    std::string devices;  // the "devices" object's inside, or a whole text when it starts with '!'
    const char* error;
};

void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.name;
}

class Unreadable : public testing::TestWithParam<BadFile> {};

TEST_P(Unreadable, IsRefusedWithThePlaceNamed)
{
    // A leading '!' marks a whole file. Otherwise the string is put inside a valid header's
    // "devices" object, so each case varies only the part it tests.
    const BadFile& c = GetParam();
    const std::string text = c.devices.rfind("!", 0) == 0
                                 ? c.devices.substr(1)
                                 : R"({"format": "obscuron-service line", "version": 1, "devices": {)" + c.devices + "}}";
    LineConfig line;
    // A device already in the line shows whether a failed parse touches the output: afterwards the
    // line must still hold only this one device.
    line[0x999] = LineDevice{};
    std::string error;
    EXPECT_FALSE(linefile_parse(text, line, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(line.size(), 1u) << "the line is left as it was";
}

// Opens converter 0C0A0001's entry and leaves it open, so each case adds its items and the closing
// brace. In the cases, seven hex digits count as no long address, a lamp's "entry" must equal its
// place in the list, one parameter alone is refused by naming the first missing one, and "101"
// with "00000101" name the same UID, so it is listed twice.
const std::string conv = R"("0C0A0001": {"kind": "converter", )";

INSTANTIATE_TEST_SUITE_P(
    Cases, Unreadable,
    testing::Values(
        BadFile{"NotJson", "!{", "not JSON"},
        BadFile{"OtherFormat", R"(!{"format": "other", "version": 1, "devices": {}})", "not a saved line"},
        BadFile{"OtherVersion", R"(!{"format": "obscuron-service line", "version": 2, "devices": {}})",
                "format version 2; this program reads version 1"},
        BadFile{"NoDevices", R"(!{"format": "obscuron-service line", "version": 1})", "no \"devices\" object"},
        BadFile{"UnknownTopItem", R"(!{"format": "obscuron-service line", "version": 1, "devices": {}, "x": 1})",
                "the file: unknown item 'x'"},
        BadFile{"UidNotHex", R"("0C0A00G1": {"kind": "shutter"})", "device 0C0A00G1: the key is no UID"},
        BadFile{"UidZero", R"("0": {"kind": "shutter"})", "device 0: the key is no UID"},
        BadFile{"NoKind", R"("101": {"addr": 1})", "device 101: kind is neither shutter nor converter"},
        BadFile{"UnknownItem", R"("101": {"kind": "shutter", "adr": 1})", "device 101: unknown item 'adr'"},
        BadFile{"AddrPast512", R"("101": {"kind": "shutter", "addr": 600})",
                "device 101 addr 600 is not a number from 0 to 512"},
        BadFile{"AddrText", R"("101": {"kind": "shutter", "addr": "1"})", "device 101 addr \"1\" is not a number"},
        BadFile{"DisplayOne", R"("101": {"kind": "shutter", "display": [1]})", "device 101 display is not a pair"},
        BadFile{"ShutterPatch", R"("101": {"kind": "shutter", "patchEnable": 1})",
                "device 101 is a shutter: it has no patch and no lamps"},
        BadFile{"PatchShort", conv + R"("patch": [1, 2]})", "device 0C0A0001 patch is not a list of 64"},
        BadFile{"LampNoLong", conv + R"("lamps": [{"short": 1}]})", "device 0C0A0001 lamp 0 has no long address"},
        BadFile{"LampLongTooLong", conv + R"("lamps": [{"long": "1234567"}]})",
                "device 0C0A0001 lamp 0 has no long address"},
        BadFile{"LampShort64", conv + R"("lamps": [{"long": "1", "short": 64}]})",
                "device 0C0A0001 lamp 0 short 64 is not 0 to 63 or 255"},
        BadFile{"LampEntryOutOfOrder", conv + R"("lamps": [{"entry": 1, "long": "1"}]})",
                "device 0C0A0001 lamp 0 says entry 1"},
        BadFile{"LampHalfTheParameters", conv + R"("lamps": [{"long": "1", "max": 200}]})",
                "device 0C0A0001 lamp 0 has parameters but no 'min'"},
        BadFile{"LampFadePast15",
                conv + R"("lamps": [{"long": "1", "max": 1, "min": 1, "on": 1, "fail": 1, "fadeTime": 16, "fadeRate": 0}]})",
                "device 0C0A0001 lamp 0 fadeTime 16 is not a number from 0 to 15"},
        BadFile{"TooManyLamps", conv + R"("lamps": [)" + [] {
            // Builds 65 minimal lamps joined with commas, one past the 64 that a converter's list
            // may hold.
            std::string lamps;
            for (int i = 0; i < 65; ++i) {
                lamps += std::string(i ? "," : "") + R"({"long": "1"})";
            }
            return lamps;
        }() + "]}",
                "device 0C0A0001 lamps is not a list of at most 64 lamps"},
        BadFile{"Twice", R"("101": {"kind": "shutter"}, "00000101": {"kind": "shutter"})",
                "is listed twice"}),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// The check leaves nothing behind: neither the file nor its ".part" companion exists after it, and
// no ".part" remains after a good write either. For a missing folder, the check, the write and the
// read all fail, and the error names the path and the reason.
TEST(LineFile, WrittenWholeOrNotAtAll)
{
    TempDir dir;
    const std::string path = dir.path() + "/line.json";
    LineConfig line;
    line[0x0C0A0001] = linefile_ofRecord(converterRecord(), DeviceKind::Converter, true, true);
    std::string error;
    ASSERT_TRUE(linefile_canWrite(path, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path)) << "the check leaves nothing behind";
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    ASSERT_TRUE(linefile_write(path, line, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    LineConfig read;
    ASSERT_TRUE(linefile_read(path, read, error)) << error;
    EXPECT_EQ(read, line);

    const std::string nowhere = dir.path() + "/no/such/folder/line.json";
    EXPECT_FALSE(linefile_canWrite(nowhere, error));
    EXPECT_NE(error.find(nowhere + ": cannot be written ("), std::string::npos) << error;
    EXPECT_FALSE(linefile_write(nowhere, line, error));
    EXPECT_FALSE(linefile_read(nowhere, read, error));
    EXPECT_NE(error.find(nowhere + ": cannot be read ("), std::string::npos) << error;
    // A "format" that is a number instead of the expected name is refused as not a saved line, and
    // the error starts with the file's path.
    dir.write("bad.json", "{\"format\": 1}");
    EXPECT_FALSE(linefile_read(dir.path() + "/bad.json", read, error));
    EXPECT_EQ(error.rfind(dir.path() + "/bad.json: not a saved line", 0), 0u) << error;
}

// Every lamp gets short 0 and no parameters, so only the long addresses tell the lamps apart.
std::vector<LineLamp> lampsWithLongs(const std::vector<uint32_t>& longs)
{
    std::vector<LineLamp> lamps;
    for (uint32_t l : longs) {
        lamps.push_back({0, l, std::nullopt});
    }
    return lamps;
}

// For every wanted lamp, the result holds the index of its match among the present lamps, or -1.
// Trace "another order": want 1,2,3 against have 3,1,2 finds 1 at 1, 2 at 2 and 3 at 0. When a
// lamp is missing and matching by place is asked, entry i goes to place i if that place exists, so
// 3 wanted against 2 present gives 0,1,-1. When all lamps are found, the long-address match
// stands. A repeated address takes each present lamp only once: 5,5 against 5,6,5 gives 0,2.
TEST(RestoreMatch, ByLongAddressThenByPlaceOnlyWhenAsked)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> want, have;
        bool byPlace;
        std::vector<int> at;
    };
    const Case cases[] = {
        {"same order", {1, 2, 3}, {1, 2, 3}, false, {0, 1, 2}},
        {"another order", {1, 2, 3}, {3, 1, 2}, false, {1, 2, 0}},
        {"one gone", {1, 2, 3}, {3, 1}, false, {1, -1, 0}},
        {"one gone, by place asked", {1, 2, 3}, {3, 1}, true, {0, 1, -1}},
        {"all found, by place asked", {1, 2}, {2, 1}, true, {1, 0}},
        {"all new", {1, 2}, {8, 9, 7}, false, {-1, -1}},
        {"all new, by place", {1, 2}, {8, 9, 7}, true, {0, 1}},
        {"one address twice", {5, 5}, {5, 6, 5}, false, {0, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(restore_matchLamps(lampsWithLongs(c.want), lampsWithLongs(c.have), c.byPlace), c.at) << c.what;
    }
}

// Differences come only from items that both devices hold: the saved loss is absent and lamp 0's
// parameters are absent now, so neither shows. A short address of 255 prints as "none", a patch
// value of 0 prints as "-", and a lamp present only now prints as "not saved" with its entry. The
// shutter now holds no address, so its kind is its only difference. The third argument limits the
// check to the UIDs given, an empty list checks all of them, and 0x101's difference comes first.
TEST(CheckDifferences, OnlyWhatBothHoldIsCompared)
{
    LineConfig saved, now;
    LineDevice s = linefile_ofRecord(converterRecord(), DeviceKind::Converter, true, true);
    LineDevice n = s;
    s.loss.reset();                       // not in the file
    n.loss = 3;
    n.lamps->at(0).param.reset();         // a firmware that reports no parameters
    n.lamps->at(1).shortAddr = 9;
    n.lamps->push_back({1, 0x777777, std::nullopt});
    (*n.patch)[5] = 0;
    saved[s.uid] = s;
    now[n.uid] = n;
    LineDevice shutterNow;
    shutterNow.uid = 0x101;
    shutterNow.kind = DeviceKind::Shutter;
    LineDevice converterSaved = shutterNow;
    converterSaved.kind = DeviceKind::Converter;
    converterSaved.addr = 1;
    saved[0x101] = converterSaved;
    now[0x101] = shutterNow;

    const std::vector<LineDifference> want = {
        {0x101, "kind", "converter", "shutter"},
        {0x0C0A0001, "patch short 5", "512", "-"},
        {0x0C0A0001, "lamp 00AB12 short", "none", "9"},
        {0x0C0A0001, "lamp 777777", "not saved", "entry 2"},
    };
    EXPECT_EQ(check_differences(saved, now, {}), want);
    EXPECT_EQ(check_differences(saved, now, {0x101}), std::vector<LineDifference>{want[0]});
}

}  // namespace
