// A whole line commissioned in one process, on one simulated line that keeps
// what it is told: saved, changed with the other commands, checked, restored,
// and a broken converter replaced by a new one that gets everything the old
// one had.
#include <gtest/gtest.h>

#include <algorithm>

#include "devices/device_line.h"
#include "service/line_print.h"
#include "service/service_check.h"
#include "service/service_cli.h"
#include "service/service_commands.h"
#include "service/service_kind.h"
#include "service/service_linefile.h"
#include "sim/sim.h"
#include "sim/sim_world.h"
#include "support/run_program.h"

namespace {

using namespace device_line;

// 3 shutters and 3 converters of 12, 5 and 8 lamps.
const char* const commissioningLine =
    "shutter uid=00000101 addr=1\n"
    "shutter uid=00000102 addr=2\n"
    "shutter uid=00000103 addr=3\n"
    "converter uid=0C0A0001 addr=100 dali=12\n"
    "converter uid=0C0A0002 addr=200 dali=5\n"
    "converter uid=0C0A0003 addr=300 dali=8\n";

// CONV1 to CONV3 are the UIDs of the three converters of commissioningLine. SPARE is on no line
// until the replacement test adds a converter with it. Commands take these UIDs without their
// leading zero, as "C0A0003", and reports print all eight digits.
constexpr uint32_t CONV1 = 0x0C0A0001;
constexpr uint32_t CONV2 = 0x0C0A0002;
constexpr uint32_t CONV3 = 0x0C0A0003;
constexpr uint32_t SPARE = 0x0C0A0009;

// What the simulated device holds, as the file would hold it.
LineDevice simDevice(uint32_t uid)
{
    // Builds the LineDevice that the file would hold for the simulated device, so it can be
    // compared field by field with what linefile_read gives. A failed EXPECT does not stop the
    // function: an unknown uid still returns a shutter built from a default SimShutterState.
    LineDevice d;
    d.uid = uid;
    SimConverterState c;
    SimShutterState s;
    // The converter state is asked for first. The || short-circuits, so the shutter state is only
    // read when uid is not a converter.
    const bool converter = sim_converterState(uid, c);
    EXPECT_TRUE(converter || sim_shutterState(uid, s)) << service_hex(uid) << " is not on the line";
    if (converter) {
        // A converter's common part is copied into s, so the lines below read addr, loss, display
        // and limit from one place for both kinds.
        s = c.device;
    }
    d.kind = converter ? DeviceKind::Converter : DeviceKind::Shutter;
    d.addr = s.addr;
    d.loss = s.loss;
    d.display = std::array<int, 2>{s.display[0], s.display[1]};
    d.limit = std::array<int, 2>{s.limit[0], s.limit[1]};
    // Shutters return here, so their patchEnable, patch and lamps stay as a default LineDevice has
    // them.
    if (!converter) {
        return d;
    }
    d.patchEnable = s.patchEn;
    d.patch.emplace();
    // The simulator's patch is copied element by element into the new array.
    std::copy(c.dali.patch.begin(), c.dali.patch.end(), d.patch->begin());
    d.lamps.emplace();
    // Each simulated lamp becomes one entry, in the simulator's order. The SIM_ indices pick its
    // parameters out of the simulator's array in the order dali_param takes them.
    for (const SimLamp& l : c.dali.lamps) {
        const auto& p = l.param;
        d.lamps->push_back({l.shortAddr, l.longAddr,
                            dali_param{p[SIM_PHYS_MIN], p[SIM_LEVEL_MAX], p[SIM_LEVEL_MIN], p[SIM_LEVEL_POWER_ON],
                                       p[SIM_LEVEL_FAIL], p[SIM_FADE]}});
    }
    return d;
}

// The device without what no command writes (the firmware).
LineDevice settingsOf(LineDevice d)
{
    // simDevice never sets firmware, so a device read from the file compares equal to the
    // simulator's only once its firmware is cleared.
    d.firmware.clear();
    return d;
}

class Commissioning : public LineTest {
protected:
    void SetUp() override
    {
        // packet_restoreParsers is called in both SetUp and TearDown, so every test starts and
        // ends from the same parser state.
        LineTest::SetUp();
        packet_restoreParsers();
        kind_watchSetupAnswers();
        // Puts the six devices of commissioningLine on the simulated line for this test.
        describe(commissioningLine);
    }
    void TearDown() override
    {
        packet_restoreParsers();
        LineTest::TearDown();
    }
    // Runs the command line's words as the program would, on this line.
    ServiceReport run(const std::vector<std::string>& words)
    {
        // A parse error fails the test, but the request still runs. quietly wraps the run and
        // passes its report back.
        const ParsedCommandLine parsed = service_parse(words);
        EXPECT_EQ(parsed.error, "");
        return quietly([&] { return service_run(parsed.request); });
    }
    void runOk(const std::vector<std::string>& words)
    {
        const ServiceReport rep = run(words);
        // The message names the first two words, as "dali C0A0003", so that a failing step of
        // commission() can be told apart. words must hold at least two words.
        EXPECT_EQ(rep.status, SERVICE_OK) << words[0] << " " << words[1] << ": " << rep.error;
    }
    LineConfig saved()
    {
        LineConfig line;
        std::string error;
        // If the file cannot be read, the test fails, and the caller gets whatever line holds at
        // that point.
        EXPECT_TRUE(linefile_read(file, line, error)) << error;
        return line;
    }
    // Every device of the file holds what the file says.
    void expectLineAsSaved()
    {
        // Only the devices of the file are walked, so a device on the line but missing from the
        // file is not checked here. Firmware is left out through settingsOf.
        for (const auto& [uid, d] : saved()) {
            EXPECT_EQ(settingsOf(d), simDevice(uid)) << service_hex(uid);
        }
    }
    // Commissions converter 3 so that the file holds settings of every kind.
    void commission()
    {
        // The order matters. The patch fill follows the short addresses that "short all 10" has
        // just set. "param 3" comes after "param all", so one lamp ends with a maximum of its own,
        // while the rest keep 240.
        runOk({"setup", "C0A0003", "loss=2", "display=1,2", "limit=5,250", "patch-enable=1"});
        runOk({"dali", "C0A0003", "short", "all", "10"});
        runOk({"patch", "C0A0003", "fill", "300"});
        runOk({"dali", "C0A0003", "param", "all", "max=240", "min=90", "on=200", "fail=255", "fade=2/5"});
        runOk({"dali", "C0A0003", "param", "3", "max=220"});
    }
    // Gives the long address of a lamp entry on the simulated device, as text in the file's form,
    // so expected difference names match the ones the check builds. at() throws when the entry is
    // out of range.
    std::string longOf(uint32_t uid, int entry) { return linefile_longText(simDevice(uid).lamps->at(entry).longAddr); }

    // dir is declared before file because file is built from dir.path(). Each test gets its own
    // fixture, and so its own folder and file.
    TempDir dir;
    std::string file = dir.path() + "/line.json";
};

TEST_F(Commissioning, SaveHoldsWhatEveryDeviceHolds)
{
    commission();
    const ServiceReport rep = run({"save", file});
    ASSERT_EQ(rep.status, SERVICE_OK) << rep.error;
    // 6 is the three shutters plus the three converters.
    EXPECT_EQ(rep.done, "6 devices saved to " + file);
    const LineConfig line = saved();
    ASSERT_EQ(line.size(), 6u);
    // The lamp counts come from the dali= values of commissioningLine.
    EXPECT_EQ(line.at(CONV1).lamps->size(), 12u);
    EXPECT_EQ(line.at(CONV2).lamps->size(), 5u);
    EXPECT_EQ(line.at(CONV3).lamps->size(), 8u);
    // Entry 0 of converter 3 holds short address 10 from "short all 10".
    EXPECT_EQ(line.at(CONV3).lamps->at(0).shortAddr, 10) << "commissioned before the save";
    expectLineAsSaved();
}

TEST_F(Commissioning, CheckListsExactlyTheChangesAndRestoreUndoesThem)
{
    commission();
    ASSERT_EQ(run({"save", file}).status, SERVICE_OK);
    // The long addresses are read after the save and before the changes. None of the changes below
    // touches a long address, so these names still match the file.
    const std::string conv1Lamp4 = "lamp " + longOf(CONV1, 4);
    const std::string conv1Lamp7 = "lamp " + longOf(CONV1, 7);

    // Five commands give six differences: the "param 7" command changes both min and fade, and
    // each counts on its own.
    runOk({"setup", "102", "addr=9"});
    runOk({"patch", "C0A0002", "3=250"});
    runOk({"dali", "C0A0001", "short", "4", "40"});
    runOk({"dali", "C0A0001", "param", "7", "min=100", "fade=3/4"});
    runOk({"setup", "C0A0003", "patch-enable=0"});

    const ServiceReport check = run({"check", file});
    EXPECT_EQ(check.status, SERVICE_MISMATCH);
    // The list is in UID order. Converters 1 and 2 were not commissioned, so their saved values
    // are the ones the simulator started with.
    const std::vector<LineDifference> want = {
        {0x00000102, "addr", "2", "9"},
        {CONV1, conv1Lamp4 + " short", "4", "40"},
        {CONV1, conv1Lamp7 + " min", "85", "100"},
        {CONV1, conv1Lamp7 + " fade", "0/7", "3/4"},
        {CONV2, "patch short 3", "203", "250"},
        {CONV3, "patch-enable", "1", "0"},
    };
    EXPECT_EQ(check.differences, want);
    EXPECT_EQ(check.error, "the line differs from " + file + ": 6 differences");

    const ServiceReport restore = run({"restore", file});
    EXPECT_EQ(restore.status, SERVICE_OK) << restore.error;
    // There is one step per device, in UID order. Both lamp changes of converter 1 go into one
    // step, and the patch-enable change of converter 3 is a setup write.
    const std::vector<std::string> steps = {
        "00000101: as saved, nothing written",
        "00000102: setup written and read back",
        "00000103: as saved, nothing written",
        "0C0A0001: 2 lamps written and read back",
        "0C0A0002: patch written and read back",
        "0C0A0003: setup written and read back",
    };
    EXPECT_EQ(restore.steps, steps);
    expectLineAsSaved();
    // A second check after the restore must find the line equal to the file.
    const ServiceReport again = run({"check", file});
    EXPECT_EQ(again.status, SERVICE_OK) << again.error;
    EXPECT_TRUE(again.differences.empty());
}

// The broken converter 3 leaves the line; a new one with another UID, other
// long addresses and factory settings takes its place.
TEST_F(Commissioning, AReplacementGetsEverythingTheOldConverterHad)
{
    commission();
    ASSERT_EQ(run({"save", file}).status, SERVICE_OK);
    {
        // The lock is held only while the device list is edited, inside this block, and is
        // released before any command runs.
        auto lock = sim_lock();
        auto& devices = sim_world().devices;
        // The erase-remove idiom takes converter 3 off the line.
        devices.erase(std::remove_if(devices.begin(), devices.end(),
                                     [](const auto& d) { return d->uid() == CONV3; }),
                      devices.end());
        SimConverterConfig spare;
        // The spare has the same lamp count as the saved converter 3, but another UID and address
        // 1 instead of 300, so the restore has to write its setup as well.
        spare.device.uid = SPARE;
        spare.device.addr = 1;
        spare.lamps = 8;
        devices.push_back(std::make_unique<SimConverter>(spare));
    }
    const LineDevice old = saved().at(CONV3);
    // Every long address of the spare differs from the saved one at the same entry, so the restore
    // cannot pass by matching lamps on their long addresses.
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(longOf(SPARE, i), linefile_longText(old.lamps->at(i).longAddr)) << "a new converter, new lamps";
    }

    // --as takes the saved settings of 0C0A0003 and writes them onto 0C0A0009.
    const ServiceReport rep = run({"restore", file, "--as", "C0A0009", "C0A0003"});
    ASSERT_EQ(rep.status, SERVICE_OK) << rep.error;
    EXPECT_EQ(rep.done, "0C0A0009 has what 0C0A0003 had in " + file);

    // The expected device is the old one's settings, without firmware, under the spare's UID.
    // Entry i keeps the spare's own long address, because lamps are matched by their place in the
    // list.
    LineDevice want = settingsOf(old);
    want.uid = SPARE;
    const LineDevice now = simDevice(SPARE);
    for (size_t i = 0; i < want.lamps->size(); ++i) {
        (*want.lamps)[i].longAddr = now.lamps->at(i).longAddr;  // the lamps by their place
    }
    EXPECT_EQ(now, want);

    // The file still names 0C0A0003 and not the spare, so the check reports one device missing
    // from the line and one missing from the file.
    const ServiceReport check = run({"check", file});
    EXPECT_EQ(check.status, SERVICE_MISMATCH);
    const std::vector<LineDifference> moved = {{CONV3, "device", "converter", "not on the line"},
                                               {SPARE, "device", "not saved", "converter"}};
    EXPECT_EQ(check.differences, moved);
}

// New long addresses on a converter: its lamps of the file are named, none
// is guessed, nothing is written to its lamps; the rest is restored.
TEST_F(Commissioning, LampsNotOnTheConverterAreNamedAndNothingIsGuessed)
{
    // The save comes before any change, so the file holds converter 2 as the simulator starts it.
    ASSERT_EQ(run({"save", file}).status, SERVICE_OK);
    runOk({"dali", "C0A0002", "param", "all", "max=250", "min=90", "on=100", "fail=110", "fade=1/1"});
    // The parameters are changed before randomize. If the restore wrote anything to the lamps, the
    // check on the lamps below would catch it.
    runOk({"dali", "C0A0002", "randomize"});
    runOk({"setup", "C0A0002", "addr=222"});
    const LineDevice before = simDevice(CONV2);

    const ServiceReport rep = run({"restore", file, "C0A0002"});
    EXPECT_EQ(rep.status, SERVICE_MISMATCH);
    // 5 is the dali=5 lamp count of converter 2 in commissioningLine.
    EXPECT_EQ(rep.error, "5 lamps of " + file + " are not on the line: nothing was guessed (named above)");
    int named = 0;
    for (const std::string& step : rep.steps) {
        // Counts the steps that name a lamp of the file, one per lamp.
        named += step.find(" is not on the converter: nothing written to it") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(named, 5);
    const LineDevice after = simDevice(CONV2);
    EXPECT_EQ(after.lamps, before.lamps);
    // The lamps are left alone, but the address written by "setup addr=222" goes back to the saved
    // 200.
    EXPECT_EQ(after.addr, 200) << "the setup is restored all the same";
}

TEST_F(Commissioning, FillKeepsTheElementsOfOtherShortAddresses)
{
    // Element 10 is set before the fill. Converter 2's five lamps sit on short addresses 0 to 4,
    // so the fill writes 300 to 304 into elements 0 to 4 and leaves element 10 at 77.
    runOk({"patch", "C0A0002", "10=77"});
    runOk({"patch", "C0A0002", "fill", "300"});
    // Value-initialised, so every other element is expected to be 0.
    std::array<int, DEV_PATCH_SIZE> want{};
    for (int i = 0; i < 5; ++i) {
        want[i] = 300 + i;
    }
    want[10] = 77;
    EXPECT_EQ(simDevice(CONV2).patch, want);
}

// The warnings go with the write: it happens all the same.
TEST_F(Commissioning, WarningsOfAMovedAddressAndOfOverlappingFootprints)
{
    // Enabling the patch is what makes the move below warn: the patch still covers DMX 200 to 204
    // after the address moves.
    runOk({"setup", "C0A0002", "patch-enable=1"});
    ServiceReport moved = run({"setup", "C0A0002", "addr=250"});
    EXPECT_EQ(moved.status, SERVICE_OK) << moved.error;
    // The status is OK and the address is written even though there is a warning.
    EXPECT_EQ(moved.warnings, std::vector<std::string>{"0C0A0002: DMX address 200 -> 250, but its enabled patch still "
                                                       "covers DMX 200..204; to move the patch: obscuron-service patch "
                                                       "0C0A0002 fill 250"});
    EXPECT_EQ(simDevice(CONV2).addr, 250);
    runOk({"patch", "C0A0002", "fill", "250"});
    // After "fill 250" the patch covers 250 to 254. A move to 251 leaves it behind again, so it
    // warns once more, and the next line moves the address back to 250.
    EXPECT_TRUE(run({"setup", "C0A0002", "addr=251"}).warnings.size() == 1) << "the patch starts at 250 now";
    runOk({"setup", "C0A0002", "addr=250"});

    ASSERT_EQ(run({"save", file}).status, SERVICE_OK);
    // --line hands the saved devices to the command, so the shutter at 252 can be seen to fall
    // inside converter 2's 250 to 254.
    const ServiceReport clash = run({"--line", file, "setup", "101", "addr=252"});
    EXPECT_EQ(clash.status, SERVICE_OK) << clash.error;
    EXPECT_EQ(clash.warnings,
              std::vector<std::string>{"DMX footprints overlap: 00000101 (DMX 252) and 0C0A0002 (DMX 250..254)"});
    EXPECT_EQ(simDevice(0x101).addr, 252);
    const ServiceReport patchClash = run({"--line", file, "patch", "C0A0001", "0=3"});
    EXPECT_EQ(patchClash.warnings, std::vector<std::string>{}) << "the patch of 0C0A0001 is not enabled";
    // The write to 253 still happens. That is why the check below finds the line different from
    // the file, and repeats the overlap with the address the line now holds.
    EXPECT_TRUE(run({"setup", "101", "addr=253"}).warnings.empty()) << "without --line no other device is known";

    const ServiceReport check = run({"check", file});
    EXPECT_EQ(check.status, SERVICE_MISMATCH);
    EXPECT_EQ(check.warnings,
              std::vector<std::string>{"DMX footprints overlap: 00000101 (DMX 253) and 0C0A0002 (DMX 250..254)"});
}

TEST_F(Commissioning, AnUnreadableLineFileStopsEveryCommandBeforeTheLine)
{
    // The file does not exist. The status is usage, and no packet goes out on the line.
    const ServiceReport rep = run({"--line", dir.path() + "/none.json", "setup", "101", "addr=9"});
    EXPECT_EQ(rep.status, SERVICE_USAGE);
    EXPECT_NE(rep.error.find("none.json: cannot be read"), std::string::npos) << rep.error;
    EXPECT_TRUE(packets().empty());
}

}  // namespace
