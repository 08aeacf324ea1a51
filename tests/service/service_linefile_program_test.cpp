// The service program's commands over a saved line, its batch addressing and
// its conflict checks, run as a technician runs them on the simulated line:
// what they print, what they refuse before anything is written, and what the
// devices hold afterwards.
#include <nlohmann/json.hpp>

#include "service/line_writes.h"
#include "service/service_run.h"

namespace {

using nlohmann::json;

// A converter of 70 lamps: lamps 64 to 69 have no short address.
const char* const bigConverter = "converter uid=0C0A0003 addr=100 dali=70\n";

// Adds file helpers to ServiceRun. The line file lives in the test's folder as line.json. saved
// parses it, and rewrite writes a document back with an indent of 2. longOf gives the long address
// that lamp() reports for an entry.
class LineFileRun : public ServiceRun {
protected:
    std::string file() { return dir.path() + "/line.json"; }
    json saved() { return json::parse(dir.read("line.json")); }
    void rewrite(const json& doc) { dir.write("line.json", doc.dump(2)); }
    std::string longOf(const std::string& conv, int entry) { return lamp(conv, entry).at("long"); }
};

TEST_F(LineFileRun, SaveNamesEachDeviceAndWritesTheFile)
{
    const ProgramRun r = run({"save", file()});
    ASSERT_EQ(r.status, 0) << r.err;
    // One line per device in UID order, then the summary. ServiceRun's line, as this output shows
    // it, holds two shutters and two converters of 4 and 3 lamps.
    EXPECT_EQ(r.out,
              "00000101 shutter addr=1\n"
              "00000102 shutter addr=2\n"
              "0C0A0001 converter addr=20 patch-enable=0 lamps=4\n"
              "0C0A0002 converter addr=40 patch-enable=0 lamps=3\n"
              "4 devices saved to " + file() + "\n");
    const json doc = saved();
    EXPECT_EQ(doc["format"], "obscuron-service line");
    EXPECT_EQ(doc["version"], 1);
    const json& conv = doc["devices"]["0C0A0002"];
    EXPECT_EQ(conv["kind"], "converter");
    EXPECT_EQ(conv["addr"], 40);
    ASSERT_EQ(conv["lamps"].size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(conv["lamps"][i]["long"], longOf("0C0A0002", i));
        EXPECT_EQ(conv["lamps"][i]["short"], i);
        EXPECT_EQ(conv["lamps"][i]["physMin"], 85);
    }
    // Firmware goes into the file even though no command writes it.
    EXPECT_EQ(doc["devices"]["00000102"]["firmware"], "1.3");
}

TEST_F(LineFileRun, SaveOfTheDevicesNamed)
{
    // Only the named devices are saved, one step each. "102" is written into the file as
    // "00000102".
    const json doc = document(run({"--json", "save", file(), "102", "C0A0001"}));
    EXPECT_EQ(doc["command"], "save");
    EXPECT_EQ(doc["status"], 0);
    EXPECT_EQ(doc["file"], file());
    EXPECT_EQ(doc["steps"].size(), 2u);
    std::vector<std::string> keys;
    const json file = saved();
    for (const auto& item : file["devices"].items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"00000102", "0C0A0001"}));
}

// sim is the line description for the run, status the expected exit status, and message a text
// that stderr must contain. lineUsed says whether the run reaches the line at all.
struct SaveFault {
    const char* name;
    std::vector<std::string> args;  // after "save"; FILE stands for the test's file
    const char* sim;
    int status;
    const char* message;
    bool lineUsed;
};

void PrintTo(const SaveFault& c, std::ostream* os)
{
    *os << c.name;
}

class SaveFaults : public LineFileRun, public testing::WithParamInterface<SaveFault> {};

// No file is left behind, nor an older one changed.
TEST_P(SaveFaults, WriteNoFile)
{
    const SaveFault& c = GetParam();
    // "older" is written first, so the test can see that a failed save neither replaces the file
    // nor leaves line.json.part with any content.
    dir.write("line.json", "older");
    std::vector<std::string> args = {"save"};
    for (const std::string& a : c.args) {
        args.push_back(a == "FILE" ? file() : a);
    }
    const ProgramRun r = run(args, c.sim);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("line.json"), "older");
    EXPECT_EQ(dir.read("line.json.part"), "");
    EXPECT_EQ(lineLog().empty(), !c.lineUsed);
}

// 00000103 is named but not on the line, and the cable is pulled after 40, so both reach the line
// and end with status 2. The missing folder ends with status 1 and no line traffic, so it is found
// before the line is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFaults,
    testing::Values(SaveFault{"SilentNamed", {"FILE", "101", "103"}, "shutter uid=00000101 addr=1\n", 2,
                              "did not answer the setup read: 00000103", true},
                    SaveFault{"CablePulled", {"FILE"}, "converter uid=0C0A0001 addr=20\nunplug after=40\n", 2,
                              "the cable failed during the command", true},
                    SaveFault{"NoFolder", {"/nonexistent-folder/line.json"}, mixedLine, 1,
                              "/nonexistent-folder/line.json: cannot be written", false}),
    [](const testing::TestParamInfo<SaveFault>& info) { return std::string(info.param.name); });

TEST_F(LineFileRun, CheckAgreesThenNamesWhatTheFileSaysOtherwise)
{
    ASSERT_EQ(run({"save", file()}).status, 0);
    const ProgramRun same = run({"check", file()});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "the line agrees with " + file() + " (4 devices)\n");

    json doc = saved();
    // Five edits give six differences. The changed long address appears twice: as a saved lamp
    // that is not on the converter, and as a lamp on the converter that is not saved. Each line
    // reads saved -> now, and a patch element of 0 prints as "-".
    doc["devices"]["00000101"]["addr"] = 5;
    doc["devices"]["0C0A0001"]["patch"][2] = 0;
    doc["devices"]["0C0A0001"]["lamps"][1]["max"] = 200;
    doc["devices"]["0C0A0002"]["lamps"][0]["long"] = "ABCDEF";
    doc["devices"]["0C0A0009"] = {{"kind", "converter"}};
    rewrite(doc);
    const ProgramRun differs = run({"check", file()});
    EXPECT_EQ(differs.status, 3);
    EXPECT_EQ(differs.out, "00000101: addr: 5 -> 1\n"
                           "0C0A0001: patch short 2: - -> 22\n"
                           "0C0A0001: lamp " + longOf("0C0A0001", 1) + " max: 200 -> 254\n"
                           "0C0A0002: lamp ABCDEF: entry 0 -> not on the converter\n"
                           "0C0A0002: lamp " + longOf("0C0A0002", 0) + ": not saved -> entry 0\n"
                           "0C0A0009: device: converter -> not on the line\n");
    EXPECT_NE(differs.err.find("obscuron-service: the line differs from " + file() + ": 6 differences"),
              std::string::npos)
        << differs.err;

    // Naming 101 limits the check and its differences to that device. Status 3 means the line
    // differs.
    const json report = document(run({"--json", "check", file(), "101"}));
    EXPECT_EQ(report["status"], 3);
    EXPECT_EQ(report["differences"], json::array({{{"uid", "00000101"}, {"what", "addr"}, {"saved", "5"}, {"now", "1"}}}));
}

TEST_F(LineFileRun, RestoreWritesWhatTheFileHoldsAndReadsItBack)
{
    ASSERT_EQ(run({"save", file()}).status, 0);
    json doc = saved();
    doc["devices"]["00000102"]["addr"] = 77;
    doc["devices"]["0C0A0001"]["patch"][10] = 300;
    doc["devices"]["0C0A0001"]["lamps"][3]["short"] = 40;
    doc["devices"]["0C0A0001"]["lamps"][3]["min"] = 100;
    // The log is removed after the rewrite, so only the restore's writes are counted.
    doc["devices"]["0C0A0001"].erase("loss");  // not held: kept as the device has it
    rewrite(doc);
    std::filesystem::remove(dir.path() + "/line.log");

    const ProgramRun r = run({"restore", file()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "00000101: as saved, nothing written\n"
                     "00000102: setup written and read back\n"
                     "0C0A0001: patch written and read back\n"
                     "0C0A0001: 1 lamp written and read back\n"
                     "0C0A0002: as saved, nothing written\n"
                     "4 devices restored from " + file() + "\n");
    EXPECT_EQ(device("00000102").at("addr"), "77");
    EXPECT_EQ(device("0C0A0001").at("patch"), "0:20,1:21,2:22,3:23,10:300");
    EXPECT_EQ(lamp("0C0A0001", 3).at("short"), "40");
    EXPECT_EQ(lamp("0C0A0001", 3).at("min"), "100");
    const SentWrites writes = writesIn(lineLog());
    // Lamp 3's short address and minimum change together, yet they give one short write and one
    // parameter write. The erased loss is not written at all.
    EXPECT_EQ(writes.setup, 2) << "the shutter's setup and the converter's patch";
    EXPECT_EQ(writes.shorts, 1);
    EXPECT_EQ(writes.params, 1);
}

struct RestoreFault {
    const char* name;
    std::vector<std::string> args;  // after "restore FILE"
    // The test body looks only for "short", "kind", "levels" and "broken" here. Any other text,
    // the empty one included, leaves the saved file unedited.
    const char* edit;               // a device's item set by the test: "UID ITEM VALUE", or ""
    int status;
    const char* message;
};

void PrintTo(const RestoreFault& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreFaults : public LineFileRun, public testing::WithParamInterface<RestoreFault> {};

// Refused before anything is written.
TEST_P(RestoreFaults, WriteNothing)
{
    const RestoreFault& c = GetParam();
    ASSERT_EQ(run({"save", file()}).status, 0);
    json doc = saved();
    if (std::string(c.edit) == "short") {
        // Lamp 1 is put on short address 0, so the message expects two lamps to share it.
        doc["devices"]["0C0A0001"]["lamps"][1]["short"] = 0;
    } else if (std::string(c.edit) == "kind") {
        doc["devices"]["00000101"] = {{"kind", "converter"}, {"addr", 1}};
    } else if (std::string(c.edit) == "levels") {
        doc["devices"]["0C0A0002"]["lamps"][2]["on"] = 20;
    } else if (std::string(c.edit) == "broken") {
        doc["devices"]["0C0A0002"]["addr"] = "forty";
    }
    // Every case also holds this change, so a restore that went ahead would be seen writing 99 to
    // 00000102. The last expectation checks that it still holds 2.
    doc["devices"]["00000102"]["addr"] = 99;  // a write that would be made
    rewrite(doc);
    std::filesystem::remove(dir.path() + "/line.log");
    std::vector<std::string> args = {"restore", file()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun r = run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(writesIn(lineLog()).all(), 0);
    EXPECT_EQ(device("00000102").at("addr"), "2");
}

// Every case ends with status 1, before anything is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreFaults,
    testing::Values(
        RestoreFault{"NotInTheFile", {"102", "C0A0009"}, "", 1, "0C0A0009 is not in "},
        RestoreFault{"ReplacedNotInTheFile", {"--as", "C0A0001", "C0A0009"}, "", 1, "0C0A0009 is not in "},
        RestoreFault{"OtherKind", {}, "kind", 1, "00000101 is a shutter, but the file holds a converter for it"},
        RestoreFault{"TwoLampsOnOneShort", {}, "short", 1, "share short address 0"},
        RestoreFault{"LevelsOutOfOrder", {}, "levels", 1, "power-on level 20 outside minimum..maximum 85..254"},
        RestoreFault{"Unreadable", {}, "broken", 1, "device 0C0A0002 addr \"forty\" is not a number"}),
    [](const testing::TestParamInfo<RestoreFault>& info) { return std::string(info.param.name); });

TEST_F(LineFileRun, RestoreStopsBeforeAnyWriteWhenADeviceIsSilent)
{
    const char* line = "shutter uid=00000101 addr=1\nshutter uid=00000103 addr=3\n";
    ASSERT_EQ(run({"save", file()}, line).status, 0);
    json doc = saved();
    doc["devices"]["00000101"]["addr"] = 9;
    rewrite(doc);
    std::filesystem::remove(dir.path() + "/line.log");
    // 00000103 is silent on the restore's line. The run ends with status 2, and even 00000101,
    // which does answer, gets no write.
    const ProgramRun r = run({"restore", file()}, "shutter uid=00000101 addr=1\nshutter uid=00000103 addr=3 silent\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("did not answer, nothing was written: 00000103"), std::string::npos) << r.err;
    EXPECT_EQ(writesIn(lineLog()).all(), 0);
}

struct Conflict {
    const char* name;
    std::vector<std::string> args;
    const char* sim;
    const char* message;
    // The exit status expected from the second run, the one with --force.
    int forcedStatus;  // with --force
};

void PrintTo(const Conflict& c, std::ostream* os)
{
    *os << c.name;
}

class Conflicts : public ServiceRun, public testing::WithParamInterface<Conflict> {};

// Refused with status 1 and nothing written; --force writes all the same and
// still names the conflict.
TEST_P(Conflicts, RefusedUnlessForced)
{
    const Conflict& c = GetParam();
    const ProgramRun r = run(c.args, c.sim);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("refused, nothing was written (--force writes it all the same):\n  "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(writesIn(lineLog()).all(), 0);

    // The log is cleared between the two runs, so only the forced run's writes are counted.
    std::filesystem::remove(dir.path() + "/line.log");
    std::vector<std::string> forced = c.args;
    forced.insert(forced.begin(), "--force");
    const ProgramRun f = run(forced, c.sim);
    EXPECT_EQ(f.status, c.forcedStatus) << f.err;
    EXPECT_NE(f.err.find(std::string("obscuron-service: warning: written all the same (--force): ")), std::string::npos)
        << f.err;
    EXPECT_NE(f.err.find(c.message), std::string::npos) << f.err;
    EXPECT_GT(writesIn(lineLog()).all(), 0);
}

// In ShortAllOntoAnUnaddressedLamp, the factory converter has entries 0 to 63 on short addresses 0
// to 63. "all 1" gives entry 62 short address 63, while entry 63 keeps its 63. "network" reports
// one conflict for the parameters of every lamp.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conflicts,
    testing::Values(
        Conflict{"ShortTaken", {"dali", "0C0A0001", "short", "1", "2"}, mixedLine, "entries 1 and 2 (long ", 0},
        Conflict{"ShortAllOntoAnUnaddressedLamp", {"dali", "0C0A0003", "short", "all", "1"}, bigConverter,
                 "entries 62 and 63 (long ", 0},
        Conflict{"MinimumAboveMaximum", {"dali", "0C0A0001", "param", "1", "max=100", "min=150", "on=0", "fail=0"},
                 mixedLine, "0C0A0001 entry 1 (long ", 0},
        Conflict{"BelowThePhysicalMinimum", {"dali", "0C0A0001", "param", "0", "min=50"}, mixedLine,
                 "minimum 50 below the physical minimum 85", 0},
        Conflict{"PowerOnAboveMaximumForAll",
                 {"dali", "0C0A0001", "param", "all", "max=200", "min=100", "on=250", "fail=150", "fade=0/7"},
                 mixedLine, "power-on level 250 outside minimum..maximum 100..200", 0},
        Conflict{"FailureBelowMinimumForTheNetwork",
                 {"dali", "0C0A0001", "param", "network", "max=200", "min=100", "on=150", "fail=90", "fade=0/7"},
                 "converter uid=0C0A0001 addr=20\n",
                 "the parameters for every lamp: failure level 90 outside minimum..maximum 100..200", 0}),
    [](const testing::TestParamInfo<Conflict>& info) { return std::string(info.param.name); });

TEST_F(ServiceRun, MaskAndOffAreAllowedAsPowerOnAndFailureLevels)
{
    // 255 as power-on and 0 as failure are written without --force, with status 0.
    const ProgramRun r = run({"dali", "0C0A0001", "param", "all", "max=200", "min=100", "on=255", "fail=0", "fade=0/7"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lamp("0C0A0001", 3).at("on"), "255");
    EXPECT_EQ(lamp("0C0A0001", 3).at("fail"), "0");
}

TEST_F(ServiceRun, ShortAllGivesTheLampsConsecutiveAddressesInListOrder)
{
    const ProgramRun r = run({"dali", "0C0A0001", "short", "all", "10"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lamp("0C0A0001", i).at("short"), std::to_string(10 + i)) << i;
    }
    // Four lamps from 10 give short addresses 10 to 13, one write each.
    EXPECT_NE(r.out.find("entries 0 to 3 set to short addresses 10 to 13\n"), std::string::npos) << r.out;
    EXPECT_EQ(writesIn(lineLog()).shorts, 4);
}

TEST_F(ServiceRun, ShortAllNamesTheLampsPast63AndWritesOnlyWhatChanges)
{
    struct Case {
        const char* what;
        std::string first;
        const char* warning;
        int writes;
    };
    // As the factory left them, entries 0 to 63 already hold 0 to 63, so nothing is written. From
    // 60, entries 0 to 3 get 60 to 63 in four writes, and entries 4 to 69 are past 63.
    const Case cases[] = {
        {"as the factory left them", "0", "0C0A0003: entries 64 to 69 are past short address 63: not addressed", 0},
        {"from 60", "60", "0C0A0003: entries 4 to 69 are past short address 63: not addressed", 4},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.path() + "/line.log");
        const ProgramRun r = run({"--force", "dali", "0C0A0003", "short", "all", c.first}, bigConverter);
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_NE(r.err.find(std::string("obscuron-service: warning: ") + c.warning), std::string::npos)
            << c.what << r.err;
        EXPECT_EQ(writesIn(lineLog()).shorts, c.writes) << c.what;
    }
    // On the four-lamp converter, entries 0 to 2 get 61 to 63, and entry 3 keeps its short address
    // 3.
    const ProgramRun one = run({"dali", "0C0A0001", "short", "all", "61"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.err.find("warning: 0C0A0001: entry 3 is past short address 63: not addressed"), std::string::npos)
        << one.err;
    EXPECT_EQ(lamp("0C0A0001", 2).at("short"), "63");
    EXPECT_EQ(lamp("0C0A0001", 3).at("short"), "3");
}

TEST_F(ServiceRun, PatchFillFollowsTheLampsShortAddresses)
{
    const ProgramRun r = run({"patch", "0C0A0001", "fill", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(device("0C0A0001").at("patch"), "0:100,1:101,2:102,3:103");
    EXPECT_NE(r.out.find("4 elements filled from DMX 100, patch written and read back\n"), std::string::npos) << r.out;

    // 449 plus short address 63 gives 512, the last element. Lamps 64 to 69 have no short address,
    // so they get no element.
    const ProgramRun big = run({"patch", "0C0A0003", "fill", "449"}, bigConverter);
    ASSERT_EQ(big.status, 0) << big.err;
    const std::string patch = device("0C0A0003").at("patch");
    EXPECT_EQ(patch.substr(0, 12), "0:449,1:450,");
    EXPECT_EQ(patch.substr(patch.size() - 7), ",63:512") << "lamps 64 to 69 have no short address";
}

TEST_F(ServiceRun, PatchFillPast512IsRefusedBeforeAnyWrite)
{
    // 450 plus 63 gives 513. The fill is refused, and the patch keeps the elements that start at
    // 100.
    const ProgramRun r = run({"patch", "0C0A0003", "fill", "450"}, bigConverter);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("short address 63 would follow DMX 513, past 512; nothing was written"), std::string::npos)
        << r.err;
    EXPECT_EQ(writesIn(lineLog()).all(), 0);
    EXPECT_EQ(device("0C0A0003").at("patch").substr(0, 12), "0:100,1:101,");
}

TEST_F(ServiceRun, PatchElementZeroClearsIt)
{
    // Setting 0 takes element 2 out of the listing, while element 5 is added.
    const ProgramRun r = run({"patch", "0C0A0001", "2=0", "5=9"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(device("0C0A0001").at("patch"), "0:20,1:21,3:23,5:9");
}

TEST_F(ServiceRun, ParamAllNamesEachLampThatReadsBackOtherwise)
{
    struct Case {
        const char* sim;
        std::vector<int> stuck;
        const char* count;
    };
    // stuck= lists the entries whose read-back differs after the write. Their count picks "lamp
    // reads" or "lamps read", and the names are joined with ", ".
    const Case cases[] = {
        {"converter uid=0C0A0002 addr=40 dali=3 stuck=2\n", {2}, "1 lamp of 0C0A0002 reads back other parameters: "},
        {"converter uid=0C0A0002 addr=40 dali=4 stuck=0,3\n", {0, 3}, "2 lamps of 0C0A0002 read back other parameters: "},
    };
    for (const Case& c : cases) {
        const ProgramRun r =
            run({"dali", "0C0A0002", "param", "all", "max=250", "min=90", "on=100", "fail=120", "fade=1/2"}, c.sim);
        EXPECT_EQ(r.status, 3);
        std::string names;
        for (int entry : c.stuck) {
            names += std::string(names.empty() ? "" : ", ") + "entry " + std::to_string(entry) + " (long " +
                     lamp("0C0A0002", entry).at("long") + ")";
        }
        EXPECT_NE(r.err.find(std::string("obscuron-service: ") + c.count + names + "\n"), std::string::npos) << r.err;
    }
}

// Every new command's document parses and names the command.
TEST_F(LineFileRun, EveryCommandPrintsOneJsonDocument)
{
    const struct {
        std::vector<std::string> args;
        const char* command;
        int status;
    } runs[] = {
        {{"save", "FILE"}, "save", 0},
        {{"check", "FILE"}, "check", 0},
        {{"restore", "FILE"}, "restore", 0},
        {{"restore", "FILE", "--as", "C0A0002", "C0A0001"}, "restore", 3},
        {{"check", "missing.json"}, "check", 1},
        {{"dali", "0C0A0001", "short", "all", "3"}, "dali short all", 0},
        {{"dali", "0C0A0001", "short", "1", "5"}, "dali short", 1},  // entry 2 has 5 since short all 3
        {{"patch", "0C0A0001", "fill", "9"}, "patch", 0},
    };
    for (const auto& j : runs) {
        std::vector<std::string> args = {"--json"};
        for (const std::string& a : j.args) {
            args.push_back(a == "FILE" ? file() : a);
        }
        const ProgramRun r = run(args);
        EXPECT_EQ(r.status, j.status) << j.command << r.err;
        const json doc = document(r);
        EXPECT_EQ(doc["command"], j.command);
        EXPECT_EQ(doc["status"], j.status);
    }
}

}  // namespace
