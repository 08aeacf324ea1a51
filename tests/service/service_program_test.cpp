// The service program on the simulated line: what each command prints, what
// the devices hold afterwards, and its exit status when input is bad, a
// device is silent, a write does not hold or the cable is missing or pulled.
#include <algorithm>
#include <set>

#include "service/service_run.h"

namespace {

using nlohmann::json;

// True when text finishes with end. The size test comes first, so a shorter text never reaches
// compare with a start position that would wrap around.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The four UIDs that the default simulated line answers with, as the discover tests expect them.
const std::set<std::string> mixedUids = {"00000101", "00000102", "0C0A0001", "0C0A0002"};

// The text output starts with one UID per line up to the first blank line, followed by a block per
// device. A converter's block lists only its nonzero patch entries, as short:DMX pairs.
TEST_F(ServiceRun, DiscoverListsEveryDeviceOnceThenItsSetup)
{
    const ProgramRun r = run({"discover"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = splitLines(r.out);
    // Everything before the first empty line is taken as the UID list; if no line is empty, the
    // whole output counts as that list.
    const auto blank = std::find(lines.begin(), lines.end(), "");
    const std::vector<std::string> uids(lines.begin(), blank);
    EXPECT_EQ(uids.size(), mixedUids.size()) << r.out;
    EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()), mixedUids);
    EXPECT_NE(r.out.find("0C0A0002 converter\n  addr=40 loss=0 (HOLD) display=0,0 limit=0,0 ver=1.0\n"
                         "  dali=3 patch-enable=0 patch=0:40,1:41,2:42\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("00000102 shutter\n  addr=2 loss=0 (HOLD) display=0,0 limit=0,0 ver=1.3\n"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(ServiceRun, DiscoverDocumentNamesEachDeviceWithItsKind)
{
    // In the document, "found" holds one entry per device, and each device carries its UID, its
    // kind and whether it answered.
    const json doc = document(run({"--json", "discover"}));
    ASSERT_EQ(doc["found"].size(), 4u);
    std::map<std::string, std::string> kinds;
    for (const json& d : doc["devices"]) {
        kinds[d["uid"]] = d["kind"];
        EXPECT_TRUE(d["answered"].get<bool>());
    }
    EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"00000101", "shutter"},
                                                         {"00000102", "shutter"},
                                                         {"0C0A0001", "converter"},
                                                         {"0C0A0002", "converter"}}));
}

// A UID with its top bit set and a stray byte now and then: the quick search
// finds every device; the thorough one, which reads its result as a signed
// number, none.
TEST_F(ServiceRun, DiscoverFindsWhatTheThoroughSearchCannot)
{
    // A "noise 1" directive starts the line, and a shutter with UID 80000005 follows the default
    // devices.
    const std::string line = std::string("noise 1\n") + mixedLine + "shutter uid=80000005 addr=5\n";
    std::set<std::string> all = mixedUids;
    all.insert("80000005");
    const struct {
        std::vector<std::string> args;
        std::set<std::string> found;
    } cases[] = {
        {{"--json", "discover"}, all},
        {{"--json", "--thorough", "discover"}, {}},
    };
    // c.args[1] names the search when a case fails. Comparing the document's count with the set's
    // size catches a UID found twice, which the set alone would hide.
    for (const auto& c : cases) {
        const json doc = document(run(c.args, line));
        std::set<std::string> found;
        for (const json& uid : doc["found"]) {
            found.insert(uid.get<std::string>());
        }
        EXPECT_EQ(found, c.found) << c.args[1];
        EXPECT_EQ(doc["found"].size(), c.found.size()) << "each once";
    }
}

TEST_F(ServiceRun, SetupWritesTheGivenItemsAndReadsThemBack)
{
    // Four items are written in one setup. The simulator's state must show each of them, and the
    // document reads them back, giving loss 1 also as its text.
    const ProgramRun r = run({"--json", "setup", "102", "addr=7", "loss=1", "display=3,4", "limit=10,250"});
    ASSERT_EQ(r.status, 0) << r.err;
    const StateFields state = device("00000102");
    EXPECT_EQ(state.at("addr"), "7");
    EXPECT_EQ(state.at("loss"), "1");
    EXPECT_EQ(state.at("display"), "3,4");
    EXPECT_EQ(state.at("limit"), "10,250");
    const json read = document(r)["devices"].at(0);
    EXPECT_EQ(read["addr"], 7);
    EXPECT_EQ(read["lossText"], "to 0%");
    EXPECT_EQ(read["limit"], json({10, 250}));
}

// Devices whose setup answers carry only some items: a write carries only
// those and the items given, so what the device does not report stays as it
// was; a given item it does not report back cannot be confirmed.
const char* const partialReports =
    "shutter uid=00000101 addr=1 loss=2 display=3,4 limit=5,6 report=14,160\n"
    "converter uid=0C0A0001 addr=20 loss=1 display=7,8 limit=9,10 report=14,4,6,160\n";

// One setup on the partial-report line, holding the arguments, the exit status, the state fields
// expected afterwards, the end of the write's line-log line and a part of the output. In the
// cases, the converter's address 300 is 0x012C and appears low byte first as "2C 01". The
// shutter's display write, whose payload ends in "09 0A", ends with status 3 because the device
// does not report display back.
struct PartialWrite {
    const char* name;
    std::vector<std::string> args;
    int status;
    StateFields after;    // these fields of the device's state line afterwards
    const char* written;  // the setup write's length and payload, the end of its line-log line
    const char* told;     // a part of what the program says
};

void PrintTo(const PartialWrite& c, std::ostream* os)
{
    *os << c.name;
}

class ServicePartialSetup : public ServiceRun, public testing::WithParamInterface<PartialWrite> {};

TEST_P(ServicePartialSetup, WritesOnlyWhatIsKnown)
{
    const PartialWrite& c = GetParam();
    const ProgramRun r = run(c.args, partialReports);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((r.out + r.err).find(c.told), std::string::npos) << r.out << r.err;
    // A three-character UID such as "101" is padded to eight digits for the state lookup; longer
    // UIDs are used as given.
    const StateFields state = device(c.args.at(1).size() == 3 ? "00000" + c.args[1] : c.args[1]);
    for (const auto& [field, value] : c.after) {
        EXPECT_EQ(state.at(field), value) << field;
    }
    const std::vector<std::string> log = lineLog();
    // The expected payload must end some line of the line log, which shows what the write carried
    // and not only what the device now holds.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) { return endsWith(line, c.written); }))
        << "no write ending" << c.written;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServicePartialSetup,
    testing::Values(
        PartialWrite{"AddressOfAShutter",
                     {"setup", "101", "addr=5"},
                     0,
                     {{"addr", "5"}, {"loss", "2"}, {"display", "3,4"}, {"limit", "5,6"}},
                     " 05 01 0E 02 05 00",
                     "  addr=5 loss=- display=- limit=- ver=1.0\n"
                     "setup written and read back; loss, display, limit, patch-enable left alone: the device "
                     "does not report them\n"},
        PartialWrite{"AddressOfAConverter",
                     {"setup", "0C0A0001", "addr=300"},
                     0,
                     {{"addr", "300"}, {"loss", "1"}, {"display", "7,8"}, {"limit", "9,10"}, {"patchen", "0"}},
                     " 05 01 0E 02 2C 01",
                     "  dali=4 patch-enable=- patch=0:20,1:21,2:22,3:23\n"},
        PartialWrite{"DisplayNotReportedBack",
                     {"setup", "101", "display=9,10"},
                     3,
                     {{"addr", "1"}, {"loss", "2"}, {"display", "9,10"}, {"limit", "5,6"}},
                     " 09 01 0E 02 01 00 02 02 09 0A",
                     "obscuron-service: 00000101 does not report display: written, but not confirmed\n"}),
    [](const testing::TestParamInfo<PartialWrite>& info) { return std::string(info.param.name); });

// Items that the converter does not report come out as JSON null. Those it does report (address,
// lamp count, patch and version) keep their values.
TEST_F(ServiceRun, ItemsADeviceDoesNotReportAreNullInTheDocument)
{
    const json read = document(run({"--json", "setup", "0C0A0001"}, partialReports))["devices"].at(0);
    EXPECT_EQ(read["addr"], 20);
    EXPECT_EQ(read["dali"], 4);
    EXPECT_EQ(read["patch"].size(), 64u);
    EXPECT_EQ(read["version"], "1.0");
    for (const char* item : {"loss", "lossText", "display", "limit", "patchEnable"}) {
        EXPECT_TRUE(read[item].is_null()) << item;
    }
}

TEST_F(ServiceRun, SetupWithoutItemsOnlyReads)
{
    // Without items, setup only reads, and the text shows every item the default converter holds.
    const ProgramRun r = run({"setup", "0C0A0001"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0C0A0001 converter\n  addr=20 loss=0 (HOLD) display=0,0 limit=0,0 ver=1.0\n"
                     "  dali=4 patch-enable=0 patch=0:20,1:21,2:22,3:23\n");
}

TEST_F(ServiceRun, DaliListShowsTheLampsWithTheirParameters)
{
    const ProgramRun r = run({"--json", "dali", "0C0A0001", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json lamps = document(r)["devices"].at(0)["lamps"];
    ASSERT_EQ(lamps.size(), 4u);
    // Each lamp in the document must match the simulator's state line for the same entry. The
    // state keeps fade as two digits, time then rate, so time 0 and rate 7 give "07", the same as
    // 0*10+7.
    for (int i = 0; i < 4; ++i) {
        const StateFields want = lamp("0C0A0001", i);
        const json& got = lamps[i];
        EXPECT_EQ(got["entry"], i);
        EXPECT_EQ(got["windowRow"], i + 1) << "the DALI window numbers its rows from 1";
        EXPECT_EQ(std::to_string(got["short"].get<int>()), want.at("short"));
        EXPECT_EQ(got["long"], want.at("long"));
        EXPECT_EQ(std::to_string(got["physMin"].get<int>()), want.at("phys"));
        EXPECT_EQ(std::to_string(got["max"].get<int>()), want.at("max"));
        EXPECT_EQ(std::to_string(got["min"].get<int>()), want.at("min"));
        EXPECT_EQ(std::to_string(got["on"].get<int>()), want.at("on"));
        EXPECT_EQ(std::to_string(got["fail"].get<int>()), want.at("fail"));
        EXPECT_EQ(std::to_string(got["fadeTime"].get<int>() * 10 + got["fadeRate"].get<int>()), "7");
        EXPECT_EQ(want.at("fade"), "07");
    }
}

TEST_F(ServiceRun, DaliListAsText)
{
    // The text gives the lamp count, a header, and one row per entry with its window row, its
    // parameters and its fade as time/rate.
    const ProgramRun r = run({"dali", "0C0A0002", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("DALI lamps of 0C0A0002: 3\n"
                         "entry   # short long   phys  max  min   on fail fade\n"
                         "    0   1     0 " +
                         lamp("0C0A0002", 0).at("long") + "   85  254   85  254  254  0/7\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ServiceRun, DaliShortMovesOneLamp)
{
    // Only entry 1 changes, while its neighbours keep shorts 0 and 2. The printed row shows entry
    // 1, window row 2 and short 7.
    const ProgramRun r = run({"dali", "0C0A0001", "short", "1", "7"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lamp("0C0A0001", 1).at("short"), "7");
    EXPECT_EQ(lamp("0C0A0001", 0).at("short"), "0");
    EXPECT_EQ(lamp("0C0A0001", 2).at("short"), "2");
    EXPECT_NE(r.out.find("    1   2     7 "), std::string::npos) << r.out;
}

// The list is asked for, then nothing is changed: no short address request
// (3 0x30 3 4 ENTRY ADDR, the last bytes of its frame) reaches the line.
TEST_F(ServiceRun, EntryPastTheListIsRefusedBeforeAnyChange)
{
    const ProgramRun r = run({"dali", "0C0A0001", "short", "4", "7"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("entry 4 is past the list of 0C0A0001, which holds entries 0 to 3"), std::string::npos)
        << r.err;
    // listRead turns true once a list request reaches the line, which shows that the refusal came
    // after the list was read. Every line is also checked for a short-address request for entry 4
    // with address 7.
    bool listRead = false;
    for (const std::string& line : lineLog()) {
        EXPECT_FALSE(endsWith(line, " 03 30 03 04 04 07")) << line;
        listRead = listRead || endsWith(line, " 03 30 02 04 03");
    }
    EXPECT_TRUE(listRead);
    EXPECT_EQ(lamp("0C0A0001", 3).at("short"), "3");
}

TEST_F(ServiceRun, PatchChangesTheGivenElementsAndKeepsTheOthers)
{
    // Elements are short=DMX pairs. Only shorts 3 and 10 change, and the state lists the nonzero
    // entries in short order.
    const ProgramRun r = run({"patch", "0C0A0001", "3=100", "10=512"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(device("0C0A0001").at("patch"), "0:20,1:21,2:22,3:100,10:512");
    EXPECT_NE(r.out.find("  short  3 -> DMX 100\n"), std::string::npos) << r.out;
}

TEST_F(ServiceRun, PatchWithoutElementsOnlyShows)
{
    // Without elements the patch is only shown: all 64 entries appear, unset ones as 0, and the
    // state stays as it was.
    const json doc = document(run({"--json", "patch", "0C0A0002"}));
    const json patch = doc["devices"].at(0)["patch"];
    ASSERT_EQ(patch.size(), 64u);
    EXPECT_EQ(patch[0], 40);
    EXPECT_EQ(patch[2], 42);
    EXPECT_EQ(patch[3], 0);
    EXPECT_EQ(device("0C0A0002").at("patch"), "0:40,1:41,2:42");
}

TEST_F(ServiceRun, ParamsOfOneEntryKeepTheValuesNotGiven)
{
    // Only min and fade are given, so max and on keep the 254 the lamp held. Entry 0 of the same
    // converter keeps min 85, and the fade "3/4" is stored in the state as "34".
    const ProgramRun r = run({"dali", "0C0A0002", "param", "1", "min=100", "fade=3/4"});
    ASSERT_EQ(r.status, 0) << r.err;
    const StateFields written = lamp("0C0A0002", 1);
    EXPECT_EQ(written.at("min"), "100");
    EXPECT_EQ(written.at("fade"), "34");
    EXPECT_EQ(written.at("max"), "254");
    EXPECT_EQ(written.at("on"), "254");
    EXPECT_EQ(lamp("0C0A0002", 0).at("min"), "85");
}

TEST_F(ServiceRun, ParamsToAllLampsOfOneConverter)
{
    // "all" writes the same values to each of 0C0A0001's four lamps and leaves 0C0A0002's lamps
    // alone.
    const ProgramRun r = run({"dali", "0C0A0001", "param", "all", "max=250", "min=90", "on=100", "fail=120", "fade=1/2"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 4; ++i) {
        const StateFields l = lamp("0C0A0001", i);
        EXPECT_EQ(l.at("max") + " " + l.at("min") + " " + l.at("on") + " " + l.at("fail") + " " + l.at("fade"),
                  "250 90 100 120 12");
    }
    EXPECT_EQ(lamp("0C0A0002", 0).at("max"), "254");
}

TEST_F(ServiceRun, ParamsToTheNetworkReachEveryConverterButNoShutter)
{
    // "network" writes every converter found on a line that also holds one shutter, whichever
    // converter the command names. "found" lists only the converters, in the order expected here.
    const ProgramRun r = run({"--json", "dali", "0C0A0001", "param", "network", "max=240", "min=90", "on=100",
                              "fail=110", "fade=2/3"},
                             "shutter uid=00000101 addr=1\n"
                             "converter uid=0C0A0001 addr=20 dali=2\n"
                             "converter uid=0C0A0002 addr=40 dali=2\n");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* conv : {"0C0A0001", "0C0A0002"}) {
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(lamp(conv, i).at("max"), "240") << conv << " " << i;
        }
    }
    EXPECT_EQ(document(r)["found"], json({"0C0A0002", "0C0A0001"}));
    // The test treats a line that holds both of these byte runs as a parameter write to the
    // shutter, and no line may hold them.
    for (const std::string& line : lineLog()) {
        EXPECT_FALSE(line.find(" 91 5E 3C FD 01 01 00 00 ") != std::string::npos && line.find("03 30 07 06") != std::string::npos)
            << "a parameter write to the shutter: " << line;
    }
}

TEST_F(ServiceRun, ALampThatKeepsItsParametersFailsTheReadBack)
{
    // Entry 2 of 0C0A0002 on the default line keeps its parameters, so its read-back differs from
    // what was written and the status is 3. The same lamp makes the network write report one
    // converter that read back other parameters.
    const ProgramRun r = run({"dali", "0C0A0002", "param", "2", "min=100"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("entry 2 reads back max=254 min=85 on=254 fail=254 fade=0/7 (written max=254 min=100 "),
              std::string::npos)
        << r.err;
    const ProgramRun network = run({"dali", "0C0A0001", "param", "network", "max=240", "min=90", "on=100", "fail=110",
                                    "fade=2/3"});
    EXPECT_EQ(network.status, 3);
    EXPECT_NE(network.err.find("1 converter read back other parameters"), std::string::npos) << network.err;
    EXPECT_NE(network.err.find(" 0C0A0002\n"), std::string::npos) << network.err;
}

// A parameter write to the network: every converter a discovery finds has
// its own outcome, and the exit status comes from the worst of them. A
// converter whose firmware reports no lamp parameters is written without a
// read-back and fails nothing.
struct NetworkRun {
    // One network write: the converters added to the line, the expected status, each converter's
    // outcome by UID, and the document's error.
    const char* name;
    std::string more;  // converters besides 0C0A0001 (two lamps, firmware that reports their parameters)
    int status;
    std::map<std::string, std::string> outcomes;  // by UID
    const char* error;                            // "" for none
};

void PrintTo(const NetworkRun& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceNetworkParams : public ServiceRun, public testing::WithParamInterface<NetworkRun> {};

// The status that goes with an outcome.
int statusOf(const std::string& outcome)
{
    // "did not answer" gives 2, and any outcome such as "2 lamps read back other parameters" gives
    // 3. Every other outcome gives 0.
    if (outcome == "did not answer") {
        return 2;
    }
    return outcome.find(" lamps read back other parameters") != std::string::npos ? 3 : 0;
}

TEST_P(ServiceNetworkParams, EveryConverterWithItsOwnOutcome)
{
    // The same write runs once as a document and once as text, and both runs must give the case's
    // status.
    const NetworkRun& c = GetParam();
    const std::string line = "shutter uid=00000101 addr=1\nconverter uid=0C0A0001 addr=20 dali=2\n" + c.more;
    const std::vector<std::string> args = {"dali", "0C0A0001", "param", "network", "max=240", "min=90", "on=100",
                                           "fail=110", "fade=2/3"};
    std::vector<std::string> asJson = args;
    asJson.insert(asJson.begin(), "--json");
    const ProgramRun r = run(asJson, line);
    // The status comes from the worst outcome, and 2 outranks 3. With one silent converter and one
    // stuck lamp, the run ends with 2 and the error joins both reports with "; ".
    EXPECT_EQ(r.status, c.status) << r.err;
    const json doc = document(r);
    std::map<std::string, std::string> outcomes;
    for (const json& o : doc["converters"]) {
        outcomes[o["uid"]] = o["outcome"];
        EXPECT_EQ(o["status"], statusOf(o["outcome"])) << o.dump();
        // readBack is true only where the lamps were read after the write, whether or not they
        // matched. It is false for old firmware and for a converter that did not answer.
        EXPECT_EQ(o["readBack"], statusOf(o["outcome"]) == 3 || o["outcome"] == "written and read back");
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(doc.value("error", ""), c.error);
    // Every converter with an outcome, the silent one included, must end with max 240 on its lamp
    // 0.
    for (const auto& [uid, outcome] : c.outcomes) {
        EXPECT_EQ(lamp(uid, 0).at("max"), "240") << uid << " is written whatever became of the others";
    }
    const ProgramRun text = run(args, line);
    EXPECT_EQ(text.status, c.status);
    for (const auto& [uid, outcome] : c.outcomes) {
        EXPECT_NE(text.out.find(uid + " " + outcome + "\n"), std::string::npos) << text.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceNetworkParams,
    testing::Values(
        NetworkRun{"OldFirmwareIsWrittenWithoutReadBack",
                   "converter uid=0C0A0002 addr=40 dali=2 ver=0.90\n",
                   0,
                   {{"0C0A0001", "written and read back"},
                    {"0C0A0002", "written, not read back: its firmware reports no lamp parameters"}},
                   ""},
        NetworkRun{"ASilentConverter",
                   "converter uid=0C0A0002 addr=40 dali=2 ver=0.90\nconverter uid=0C0A0003 addr=60 dalisilent\n",
                   2,
                   {{"0C0A0001", "written and read back"},
                    {"0C0A0002", "written, not read back: its firmware reports no lamp parameters"},
                    {"0C0A0003", "did not answer"}},
                   "1 converter did not answer: 0C0A0003"},
        NetworkRun{"ALampThatKeepsItsParameters",
                   "converter uid=0C0A0004 addr=80 dali=3 stuck=1,2\n",
                   3,
                   {{"0C0A0001", "written and read back"}, {"0C0A0004", "2 lamps read back other parameters"}},
                   "1 converter read back other parameters: 0C0A0004"},
        NetworkRun{"SilentWeighsMore",
                   "converter uid=0C0A0004 addr=80 dali=3 stuck=1\nconverter uid=0C0A0003 addr=60 dalisilent\n",
                   2,
                   {{"0C0A0001", "written and read back"},
                    {"0C0A0003", "did not answer"},
                    {"0C0A0004", "1 lamps read back other parameters"}},
                   "1 converter did not answer: 0C0A0003; 1 converter read back other parameters: 0C0A0004"}),
    [](const testing::TestParamInfo<NetworkRun>& info) { return std::string(info.param.name); });

TEST_F(ServiceRun, RandomizeGivesTheLampsNewLongAddresses)
{
    // The first lamp's long address is read before the randomize. Afterwards it must differ, and
    // the document's new address must match the simulator's.
    const std::string before = document(run({"--json", "dali", "0C0A0001", "list"}))["devices"][0]["lamps"][0]["long"];
    const ProgramRun r = run({"--json", "dali", "0C0A0001", "randomize"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json lamps = document(r)["devices"][0]["lamps"];
    ASSERT_EQ(lamps.size(), 4u);
    EXPECT_NE(lamps[0]["long"], before);
    EXPECT_EQ(lamps[0]["long"], lamp("0C0A0001", 0).at("long"));
}

TEST_F(ServiceRun, UidAssignmentIsReadBackUnderTheNewUid)
{
    const ProgramRun given = run({"uid", "101", "5A5A0001"});
    ASSERT_EQ(given.status, 0) << given.err;
    // Giving 101 the UID 5A5A0001 moves its state there, with address 1 kept.
    EXPECT_EQ(device("5A5A0001").at("addr"), "1");
    EXPECT_NE(given.out.find("00000101 is now 5A5A0001\n"), std::string::npos);

    // The line remembers: the shutter now answers under the UID it was given.
    const ProgramRun made = run({"--json", "uid", "5A5A0001"});
    ASSERT_EQ(made.status, 0) << made.err;
    // Given only a UID, the program picks the new UID itself and reports it as newUid. The device
    // then answers under that UID with its address unchanged.
    const std::string newUid = document(made)["newUid"];
    EXPECT_EQ(device(newUid).at("addr"), "1");
}

// Run after run on one state folder, as on a real line: each starts from the
// devices as the last one left them, whatever the description's device lines
// say; its line-wide directives still hold.
TEST_F(ServiceRun, EachRunStartsFromTheLineTheLastOneLeft)
{
    // Keeps the state folder from one run to the next, so each run starts from the devices as the
    // last one left them.
    stateOutlivesDescription = true;
    ASSERT_EQ(run({"setup", "0C0A0001", "addr=100", "patch-enable=1"}).status, 0);
    ASSERT_EQ(run({"dali", "0C0A0002", "short", "1", "7"}).status, 0);
    ASSERT_EQ(run({"dali", "0C0A0002", "param", "0", "max=200", "min=85", "on=200", "fail=200", "fade=0/7"}).status,
              0);
    // This description says address 20 and one lamp, yet the read shows address 100, patch enable
    // 1 and four lamps, taken from the state the earlier runs left.
    const ProgramRun read = run({"setup", "0C0A0001"}, "converter uid=0C0A0001 addr=20 dali=1\n");
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "0C0A0001 converter\n  addr=100 loss=0 (HOLD) display=0,0 limit=0,0 ver=1.0\n"
                        "  dali=4 patch-enable=1 patch=0:20,1:21,2:22,3:23\n");
    const json lamps = document(run({"--json", "dali", "0C0A0002", "list"}))["devices"].at(0)["lamps"];
    ASSERT_EQ(lamps.size(), 3u);
    EXPECT_EQ(lamps[1]["short"], 7);
    EXPECT_EQ(lamps[0]["max"], 200);
    EXPECT_EQ(lamps[2]["max"], 254);
    EXPECT_EQ(device("0C0A0001").at("addr"), "100");

    // The line-wide "unplug after=1" directive still takes effect over a kept state, and the run
    // ends with status 2.
    const ProgramRun pulled = run({"setup", "0C0A0001"}, std::string(mixedLine) + "unplug after=1\n");
    EXPECT_EQ(pulled.status, 2) << pulled.out;
}

TEST_F(ServiceRun, UnreadableStateIsRefusedAsNoCable)
{
    dir.write("state.txt", "uid=00000101 kind=shutter addr=1\nuid=00000102 kind=shutter addr=2 level=300\n");
    const ProgramRun r = run({"setup", "101"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(dir.path() + "/state.txt:2: level needs - or 0..255, not '300'\n"), std::string::npos)
        << r.err;
}

TEST_F(ServiceRun, IdentifyReachesTheDevice)
{
    // Identify sets only the named device's identify field, while another device's field stays
    // "0".
    const ProgramRun r = run({"identify", "0C0A0001"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(device("0C0A0001").at("identify"), "0");
    EXPECT_EQ(device("00000101").at("identify"), "0");
}

struct BadRun {
    const char* name;
    std::vector<std::string> args;
    const char* message;
    const char* command;  // as the --json document names it
};

void PrintTo(const BadRun& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceBadInput : public ServiceRun, public testing::WithParamInterface<BadRun> {};

// Refused before the cable is even opened, in one line that says what is
// wrong and one that says where to look; with --json also one document.
TEST_P(ServiceBadInput, RefusedBeforeAnythingIsSent)
{
    // Each case runs as text and again with --json appended after the command's arguments.
    // Standard error must hold exactly the message line and the help hint, and an empty line log
    // shows nothing reached the line. An unknown command, a missing command and an unknown option
    // leave the document's command name empty.
    const BadRun& c = GetParam();
    for (const bool asJson : {false, true}) {
        SCOPED_TRACE(asJson ? "--json" : "text");
        std::vector<std::string> args = c.args;
        if (asJson) {
            args.push_back("--json");
        }
        const ProgramRun r = run(args);
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = splitLines(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0], std::string("obscuron-service: ") + c.message);
        EXPECT_EQ(lines[1], "Try 'obscuron-service --help'.");
        EXPECT_TRUE(lineLog().empty());
        if (!asJson) {
            EXPECT_EQ(r.out, "");
            continue;
        }
        // The document repeats the status 1 and the message, names the command as the cases give
        // it, and lists no devices.
        const json doc = document(r);
        EXPECT_EQ(doc["status"], 1);
        EXPECT_EQ(doc["command"], c.command);
        EXPECT_EQ(doc["error"], c.message);
        EXPECT_EQ(doc["devices"], json::array());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceBadInput,
    testing::Values(
        BadRun{"Uid", {"setup", "0C0A00011"}, "UID '0C0A00011' is not 1 to 8 hexadecimal digits", "setup"},
        BadRun{"ShortAddress", {"dali", "0C0A0001", "short", "1", "64"},
               "short address '64' is not a number from 0 to 63", "dali short"},
        BadRun{"DmxAddress", {"patch", "0C0A0001", "3=513"}, "DMX address '513' is not a number from 0 to 512",
               "patch"},
        BadRun{"Level", {"dali", "0C0A0001", "param", "1", "max=255"},
               "level max '255' is not a number from 0 to 254", "dali param"},
        BadRun{"Fade", {"dali", "0C0A0001", "param", "1", "fade=0/16"}, "fade code '16' is not a number from 0 to 15",
               "dali param"},
        BadRun{"Entry", {"dali", "0C0A0001", "param", "64", "max=1"}, "entry '64' is not a number from 0 to 63",
               "dali param"},
        BadRun{"DaliAction", {"dali", "0C0A0001", "scan"},
               "unknown DALI action 'scan' (list, search, randomize, short, param)", "dali"},
        BadRun{"Command", {"scan"}, "unknown command 'scan'", ""},
        BadRun{"NoCommand", {}, "missing command", ""},
        BadRun{"Option", {"--fast", "discover"}, "unknown option '--fast'", ""}),
    [](const testing::TestParamInfo<BadRun>& info) { return std::string(info.param.name); });

TEST_F(ServiceRun, ADeviceThatIsNoConverterHasNoLampsAndNoPatch)
{
    // A shutter is refused with status 1 for both the DALI command and the patch command, with a
    // message that names its kind.
    const ProgramRun dali = run({"dali", "101", "list"});
    EXPECT_EQ(dali.status, 1);
    EXPECT_NE(dali.err.find("00000101 is a shutter: it has no DALI lamps"), std::string::npos) << dali.err;
    const ProgramRun patch = run({"patch", "101", "1=1"});
    EXPECT_EQ(patch.status, 1);
    EXPECT_NE(patch.err.find("00000101 is a shutter: it has no patch"), std::string::npos) << patch.err;
}

struct FailedRun {
    const char* name;
    std::vector<std::string> args;
    const char* sim;
    const char* message;
};

void PrintTo(const FailedRun& c, std::ostream* os)
{
    *os << c.name;
}

// In the cases, "cables 2" makes cable 2 one past the two found, which are numbered 0 and 1.
// "unplug open=3" fails at a later open than "open=2" and gives the same message.
class ServiceLineFault : public ServiceRun, public testing::WithParamInterface<FailedRun> {};

// Status 2 with the reason on standard error; with --json the document says
// the same.
TEST_P(ServiceLineFault, EndsWithStatusTwoAndSaysWhy)
{
    // Each case runs once as text and once with --json in front, on the same line description.
    // Both runs must end with status 2 and carry the message.
    const FailedRun& c = GetParam();
    std::vector<std::string> args = c.args;
    const ProgramRun r = run(args, c.sim);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    args.insert(args.begin(), "--json");
    const json doc = document(run(args, c.sim));
    EXPECT_EQ(doc["status"], 2);
    EXPECT_NE(doc["error"].get<std::string>().find(c.message), std::string::npos) << doc.dump();
}

// 00000103 is marked silent, so every command aimed at it gets no answer, while 00000101 answers.
const char* const silentShutter = "shutter uid=00000101 addr=1\nshutter uid=00000103 addr=3 silent\n";
// A converter line with an unplug directive, which the DALI list cases expect to fail during the
// command.
const char* const pulledAfterSetup = "converter uid=0C0A0001 addr=20\nunplug after=12\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceLineFault,
    testing::Values(
        FailedRun{"NoCable", {"discover"}, "cables 0\n", "OUTPUT DEVICE NOT FOUND: no cable is attached"},
        FailedRun{"CableNotAttached", {"--cable", "2", "setup", "101"}, "cables 2\n",
                  "cable 2 is not attached (2 cables found: 0 to 1)"},
        FailedRun{"SilentSetup", {"setup", "103"}, silentShutter,
                  "00000103 did not answer a setup read: 'obscuron-service discover' lists the UIDs that answer; "
                  "check the cable and the UID"},
        FailedRun{"SilentIdentify", {"identify", "103"}, silentShutter, "00000103 did not answer"},
        FailedRun{"SilentUid", {"uid", "103", "104"}, silentShutter, "00000103 did not answer"},
        FailedRun{"AbsentConverter", {"dali", "0C0A0009", "list"}, mixedLine,
                  "0C0A0009 did not answer a setup read: 'obscuron-service discover' lists the UIDs that answer; "
                  "check the cable and the UID"},
        FailedRun{"PulledDuringDaliList", {"dali", "0C0A0001", "list"}, pulledAfterSetup,
                  "the cable failed during the command; is it still plugged in?"},
        FailedRun{"PulledDuringDiscovery", {"discover"}, "shutter uid=00000101 addr=1\nunplug after=20\n",
                  "the cable failed during the command"},
        // The cable is there for the program's check (its first open), gone
        // for the command's own.
        FailedRun{"MissingAtSetupOpen", {"setup", "101"}, "shutter uid=00000101 addr=1\nunplug open=2\n",
                  "cable 0 could not be opened during the command; is it still plugged in?"},
        FailedRun{"MissingAtDaliListOpen", {"dali", "0C0A0001", "list"}, "converter uid=0C0A0001 addr=20\nunplug open=2\n",
                  "cable 0 could not be opened during the command"},
        FailedRun{"MissingAtDiscoveryOpen", {"discover"}, "unplug open=2\n",
                  "cable 0 could not be opened during the command"},
        FailedRun{"PulledBetweenRequests", {"dali", "0C0A0001", "list"}, "converter uid=0C0A0001 addr=20\nunplug open=3\n",
                  "cable 0 could not be opened during the command"}),
    [](const testing::TestParamInfo<FailedRun>& info) { return std::string(info.param.name); });

// The line watch runs on a thread of its own beside the command (these run
// under ThreadSanitizer too).
using ServiceRunThreads = ServiceRun;

TEST_F(ServiceRunThreads, APulledCableIsToldByTheCableItselfAndEndsTheCommand)
{
    // The simulated cable's own error line and the program's line must both reach standard error,
    // and the status is 2.
    const ProgramRun r = run({"dali", "0C0A0001", "list"}, pulledAfterSetup);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Error: cable SIM0000 failed in FT_Write"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("obscuron-service: the cable failed during the command"), std::string::npos) << r.err;
}

TEST_F(ServiceRunThreads, ACommandThatEndsWellStopsTheWatch)
{
    // A command that ends well leaves standard error empty, so stopping the watch adds no output.
    const ProgramRun r = run({"discover"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// One command run with --json: its arguments, the command name the document must give, and the
// status.
struct JsonRun {
    std::vector<std::string> args;
    const char* command;
    int status;
};

// Every command's document parses and names the command.
TEST_F(ServiceRun, EveryCommandPrintsOneJsonDocument)
{
    // These runs on the default line include failing ones: a stuck lamp gives 3 and an entry past
    // the list gives 1. Each run must still print one document with its command and its status,
    // and the FFFFFFFF randomize ends with 0.
    const JsonRun runs[] = {
        {{"discover"}, "discover", 0},
        {{"setup", "101"}, "setup", 0},
        {{"setup", "101", "addr=9"}, "setup", 0},
        {{"identify", "101"}, "identify", 0},
        {{"uid", "101", "111"}, "uid", 0},
        {{"dali", "0C0A0001", "list"}, "dali list", 0},
        {{"dali", "0C0A0001", "search"}, "dali search", 0},
        {{"dali", "0C0A0001", "randomize"}, "dali randomize", 0},
        {{"dali", "FFFFFFFF", "randomize"}, "dali randomize", 0},
        {{"dali", "0C0A0001", "short", "0", "9"}, "dali short", 0},
        {{"dali", "0C0A0001", "param", "0", "min=100"}, "dali param", 0},
        {{"dali", "0C0A0002", "param", "2", "min=100"}, "dali param", 3},
        {{"dali", "0C0A0001", "short", "9", "9"}, "dali short", 1},
        {{"patch", "0C0A0001"}, "patch", 0},
        {{"patch", "0C0A0001", "0=1"}, "patch", 0},
    };
    for (const JsonRun& j : runs) {
        std::vector<std::string> args = j.args;
        args.insert(args.begin(), "--json");
        const ProgramRun r = run(args);
        EXPECT_EQ(r.status, j.status) << j.command << r.err;
        const json doc = document(r);
        EXPECT_EQ(doc["command"], j.command);
        EXPECT_EQ(doc["status"], j.status);
    }
}

TEST_F(ServiceRun, HelpAndVersion)
{
    // Help starts with the usage line and lists what status 3 means. Version prints the program
    // name and PROJECT_VERSION_TEXT.
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: obscuron-service ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("3 a write was answered but the device reads back other values"), std::string::npos);
    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("obscuron-service ") + PROJECT_VERSION_TEXT + "\n");
}

// The library's diagnostic lines stay off the program's output, and come on
// standard error with --verbose.
TEST_F(ServiceRun, DiagnosticLinesOnlyWithVerbose)
{
    // The same setup runs with and without --verbose. The "app_setup_parse" line appears only on
    // standard error with --verbose, and standard output is the same in both runs.
    const ProgramRun quiet = run({"setup", "101"});
    EXPECT_EQ(quiet.out.find("app_setup_parse"), std::string::npos);
    EXPECT_EQ(quiet.err, "");
    const ProgramRun verbose = run({"--verbose", "setup", "101"});
    EXPECT_NE(verbose.err.find("app_setup_parse\n"), std::string::npos);
    EXPECT_EQ(verbose.out, quiet.out);
}

}  // namespace
