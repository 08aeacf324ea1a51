// state.txt read back: a line rebuilt from the state lines of devices that
// were changed is the same line, behaviour options included; a state text
// that cannot be read is refused naming its line; the line-wide directives
// still come from the description.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim/sim.h"
#include "sim/sim_saved.h"
#include "sim/sim_world.h"
#include "sim_test_exchange.h"
#include "sim_test_frames.h"
#include "support/run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Devices = std::vector<std::unique_ptr<SimDevice>>;

// SHUTTER and CONVERTER are the uids the two devices in `described` start with. RENAMED is the uid
// the converter must carry once changeAll's last request has reached it.
constexpr uint32_t SHUTTER = 0x101;
constexpr uint32_t CONVERTER = 0x0C0A0001;
constexpr uint32_t RENAMED = 0x0C0B0002;

// The description gives the shutter the behaviour option silent, and the converter dali=3,
// busy=500, stuck=1, nomute and ver=2.5. The tests expect these options to come back after a
// rebuild, written at the end of the state lines.
const char* const described =
    "shutter uid=00000101 addr=1 display=1,2 silent\n"
    "converter uid=0C0A0001 addr=20 dali=3 busy=500 stuck=1 nomute ver=2.5\n";

// A description that does not parse is recorded as a test failure showing the parser's message.
// The config is still returned, so the test goes on.
SimConfig configOf(const std::string& text)
{
    SimConfig config;
    std::string error;
    EXPECT_TRUE(sim_parseConfig(text, "t.sim", config, error)) << error;
    return config;
}

// Lines are produced in device order, each device's own line followed by its part lines. That
// order matters because sim_parseState refuses a lamp line that does not follow its converter's
// line.
std::vector<std::string> stateOf(const Devices& devices)
{
    std::vector<std::string> lines;
    for (const auto& d : devices) {
        lines.push_back(d->stateLine());
        for (const std::string& part : d->partLines()) {
            lines.push_back(part);
        }
    }
    return lines;
}

// A newline follows every line, the last one included.
std::string textOf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Produces 64 bytes counting up from first, wrapping at 256, the size of a firmware frame's data.
// For example, block(0x10) is 0x10 through 0x4F, and block(0x40) is 0x40 through 0x7F.
Bytes block(uint8_t first)
{
    Bytes data(64);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(first + i);
    }
    return data;
}

// When no device has the uid, a failure is recorded and the first device is returned, so the
// caller can carry on.
SimDevice& withUid(const Devices& devices, uint32_t uid)
{
    for (const auto& d : devices) {
        if (d->uid() == uid) {
            return *d;
        }
    }
    ADD_FAILURE() << "no device " << uid;
    return *devices.front();
}

// Simulates two runs of the line. The first run's devices save their files into dir, and their
// state lines become the state text that a second run parses and rebuilds from.
class SavedLine : public SimExchangeTest {
protected:
    TempDir dir;

    // The devices as a later run rebuilds them from what these left in dir.
    Devices rebuilt(const Devices& devices)
    {
        // The files must be in dir before parsing, because sim_parseState checks a device's fw=
        // against its file there and refuses a file of the wrong size.
        for (const auto& d : devices) {
            EXPECT_TRUE(d->saveFiles(dir.path()));
        }
        // The config starts empty rather than from a description, so every rebuilt device comes
        // from the state text alone.
        SimConfig config;
        SimSavedLine saved;
        std::string error;
        EXPECT_TRUE(sim_parseState(textOf(stateOf(devices)), "state.txt", dir.path(), config, saved, error)) << error;
        return sim_rebuildDevices(config, saved);
    }
    // Every change a run can make, to both devices.
    void changeAll(const Devices& devices)
    {
        // The shutter gets, in order: level 77 to address 1, a DMX frame with 5 in slot 1, a
        // firmware reboot to address 1, block 1 and then block 0, and two requests. Sending block
        // 1 first shows that the saved image is kept in sequence order and not in arrival order.
        // The {3, 0x20, 0} request is the identify request exercised in the behaviour test.
        SimDevice& shutter = withUid(devices, SHUTTER);
        for (const Bytes& frame : {simLevelFrame(1, 77), simDmxFrame({5}), simFirmwareFrame(0xFF, 1, 0),
                                   simFirmwareFrame(0xFE, 1, 1, block(0x40)),
                                   simFirmwareFrame(0xFE, 1, 0, block(0x10)), simRequest(SHUTTER, {1, 7, 1, 1}),
                                   simRequest(SHUTTER, {3, 0x20, 0})}) {
            ask(shutter, frame);
        }
        // The header's 128 equals the 64 two-byte entries appended after it. Entry 7 has 45 in its
        // first byte, entry 9 has 2 in its second byte, and every other byte is zero.
        Bytes patch = {1, 6, 128};
        for (int i = 0; i < 64; ++i) {
            patch.insert(patch.end(), {uint8_t(i == 7 ? 45 : 0), uint8_t(i == 9 ? 2 : 0)});
        }
        SimDevice& converter = withUid(devices, CONVERTER);
        // The last request carries 02 00 0B 0C. Read low byte first, that is 0x0C0B0002, which is
        // RENAMED. After it the converter answers to a new uid, so looking it up by CONVERTER
        // would fail.
        for (const Bytes& payload : {Bytes{3, 0x30, 1, 1}, Bytes{3, 0x30, 3, 4, 1, 7}, patch,
                                     Bytes{1, 14, 2, 100, 0, 7, 1, 1}, Bytes{3, 0x30, 7, 6, 254, 200, 90, 150, 180, 0x23},
                                     Bytes{3, 0x10, 4, 0x02, 0x00, 0x0B, 0x0C}}) {
            ask(converter, simRequest(CONVERTER, payload));
        }
        EXPECT_EQ(converter.uid(), RENAMED);
    }
};

TEST_F(SavedLine, RebuiltLineHasEveryChangeAndTheFirmwareBlocks)
{
    // Both lines are made from the same description. Only `first` is changed; the fresh line at
    // 124 shows that the changes really do appear in the state.
    const Devices first = sim_makeDevices(configOf(described));
    changeAll(first);
    const std::vector<std::string> before = stateOf(first);
    EXPECT_NE(before, stateOf(sim_makeDevices(configOf(described)))) << "the changes show in the state";
    // Behaviour options follow the state words, so a changed line still ends with the
    // description's options. This is checked for the shutter at index 0 and the converter at index
    // 1.
    EXPECT_NE(before[0].find(" patchen=1 silent"), std::string::npos) << before[0];
    EXPECT_NE(before[1].find(" busy=500 stuck=1 nomute"), std::string::npos) << before[1];

    // The state lines of the rebuilt line must equal the changed line's, word for word.
    const Devices second = rebuilt(first);
    EXPECT_EQ(stateOf(second), before);
    // This is the image that rebuilt(first) saved into dir.
    const std::string image = dir.read("00000101.fw");
    // The rebuilt shutter saves into a fresh folder. The same image appearing there shows its
    // blocks were read back into the device, not merely left on disk.
    TempDir again;
    EXPECT_TRUE(second[0]->saveFiles(again.path()));
    EXPECT_EQ(again.read("00000101.fw"), image);
    // The expected image is block 0 (from 0x10) followed by block 1 (from 0x40), the reverse of
    // the order in which changeAll sent them.
    Bytes blocks = block(0x10);
    const Bytes next = block(0x40);
    blocks.insert(blocks.end(), next.begin(), next.end());
    EXPECT_EQ(image, std::string(blocks.begin(), blocks.end()));

    // A rebuilt line rebuilt again is still the same line.
    EXPECT_EQ(stateOf(rebuilt(second)), before);
}

TEST_F(SavedLine, BehaviourOptionsComeBackWithTheDevices)
{
    // The line is rebuilt from the unchanged description, so only the behaviour options
    // distinguish it from a fresh line.
    const Devices devices = rebuilt(sim_makeDevices(configOf(described)));
    SimDevice& shutter = withUid(devices, SHUTTER);
    SimDevice& converter = withUid(devices, CONVERTER);
    // The shutter is silent, so the identify request gets no answer, yet its state line shows the
    // request took effect.
    exchanges(shutter, {{"silent: acts, answers nothing", simRequest(SHUTTER, {3, 0x20, 0}), {}}});
    EXPECT_NE(shutter.stateLine().find(" identify=1 "), std::string::npos);
    // The answers are checked in order, 100 ms apart: no answer to the mute request because of
    // nomute, then an answer to randomize, then the answers expected with busy=500, then the
    // stuck-lamp request.
    exchanges(converter, {
                             {"nomute: no mute answer", simRequest(CONVERTER, {2, 0}), {}},
                             {"randomize", simRequest(CONVERTER, {3, 0x30, 1, 1}), simAnswer(CONVERTER, {3, 0x30, 1, 1})},
                             {"busy 500 ms", simRequest(CONVERTER, {3, 0x30, 1, 3}),
                              simAnswer(CONVERTER, {3, 0x30, 3, 3, 1, 3})},
                             {"stuck lamp 1", simRequest(CONVERTER, {3, 0x30, 7, 6, 254, 1, 1, 1, 1, 1}),
                              simAnswer(CONVERTER, {3, 0x30, 1, 6})},
                         });
    // dali=3 gives three lamps. Lamp 0 took the new max of 1, while lamp 1, named by stuck=1, kept
    // 254.
    const std::vector<std::string> lamps = converter.partLines();
    ASSERT_EQ(lamps.size(), 3u);
    EXPECT_NE(lamps[0].find(" max=1 "), std::string::npos) << lamps[0];
    EXPECT_NE(lamps[1].find(" max=254 "), std::string::npos) << lamps[1];
}

// The long address of each lamp.
std::vector<std::string> longAddresses(const SimDevice& converter)
{
    std::vector<std::string> addresses;
    for (const std::string& line : converter.partLines()) {
        // This takes a fixed 14-character slice starting at the space before long=, so lamps are
        // compared by that slice only.
        addresses.push_back(line.substr(line.find(" long="), 14));
    }
    return addresses;
}

TEST_F(SavedLine, RandomizeAfterARebuildDrawsNewAddressesTheSameInEveryRun)
{
    const Devices first = sim_makeDevices(configOf(described));
    // Both rebuilds parse the same state text from the same saved files, so `again` and `third`
    // begin alike.
    const Devices again = rebuilt(first);
    const Devices third = rebuilt(first);
    const Bytes randomize = simRequest(CONVERTER, {3, 0x30, 1, 1});
    // The addresses are read from a rebuilt converter before anything has randomized it.
    const std::vector<std::string> factory = longAddresses(withUid(again, CONVERTER));
    ask(withUid(first, CONVERTER), randomize);
    ask(withUid(again, CONVERTER), randomize);
    ask(withUid(third, CONVERTER), randomize);
    const std::vector<std::string> drawn = longAddresses(withUid(again, CONVERTER));
    for (size_t i = 0; i < drawn.size(); ++i) {
        // Randomize changes the long address of every lamp.
        EXPECT_NE(drawn[i], factory[i]) << i;
    }
    // A rebuilt line does not repeat the draw of the line built from the description, but two
    // rebuilds from one state draw the same addresses.
    EXPECT_NE(drawn, longAddresses(withUid(first, CONVERTER))) << "not the draw the first run made";
    EXPECT_EQ(drawn, longAddresses(withUid(third, CONVERTER)));
}

TEST(SavedState, WordsLeftOutKeepWhatAFreshDeviceHas)
{
    // The text shows what the parser accepts. A comment line and a blank line are skipped. The
    // words uid and kind may come in either order. A short uid such as C01 is written back as
    // 00000C01. A converter's first lamp line may start at idx=4.
    const std::string text =
        "# by hand\n"
        "uid=00000005 kind=shutter addr=9 level=3\n"
        "\n"
        "kind=converter uid=C01 addr=500 dali=20 patch=-\n"
        "lamp conv=00000C01 idx=4 short=255 long=ABCDEF phys=1 max=2 min=3 on=4 fail=5 fade=A0\n"
        "kind=converter uid=C02 addr=30 dali=2 patchen=1\n";
    SimConfig config;
    // Cables are set before parsing to show that parsing a state text leaves the line-wide
    // settings as they were.
    config.cables = 4;
    SimSavedLine saved;
    std::string error;
    // No line has fw=, so no folder is needed.
    ASSERT_TRUE(sim_parseState(text, "state.txt", "", config, saved, error)) << error;
    EXPECT_EQ(config.cables, 4) << "line-wide settings stay";
    ASSERT_EQ(config.shutters.size(), 1u);
    ASSERT_EQ(config.converters.size(), 2u);
    const Devices devices = sim_rebuildDevices(config, saved);
    // Words left out of the text come back as a fresh device has them: dmx=-, zero counts,
    // ver=1.0, identify=0 and fw=-.
    EXPECT_EQ(stateOf(devices)[0], "uid=00000005 kind=shutter addr=9 level=3 dmx=- levels=0 bad=0 loss=0"
                                   " display=0,0 limit=0,0 ver=1.0 identify=0 fw=-");
    const std::vector<std::string> lamps = devices[1]->partLines();
    // dali=20 gives twenty lamps. Only the one with idx 4 comes from the text; the rest are fresh.
    ASSERT_EQ(lamps.size(), 20u);
    EXPECT_EQ(lamps[4], "lamp conv=00000C01 idx=4 short=255 long=ABCDEF phys=1 max=2 min=3 on=4 fail=5 fade=A0");
    // In this line a fresh lamp's short address equals its index, as lamp 5 shows.
    EXPECT_NE(lamps[5].find(" idx=5 short=5 "), std::string::npos) << "a fresh lamp: " << lamps[5];
    EXPECT_NE(devices[1]->stateLine().find(" patch=-"), std::string::npos);
    // With patchen=1 and no patch=, C02 gets the factory patch. Here addr=30 and dali=2 give
    // 0:30,1:31.
    EXPECT_NE(devices[2]->stateLine().find(" patchen=1 patch=0:30,1:31"), std::string::npos) << "the factory patch";
}

TEST(SavedState, RefusesWhatCannotBeReadNamingTheLine)
{
    TempDir dir;
    // fw=N expects a file of N times 64 bytes: 64 for fw=1 and 0 for fw=0. The 100-byte file
    // therefore fails the fw=1 case.
    dir.write("00000001.fw", std::string(100, 'x'));
    // This converter has no dali=, and the messages below read "below dali=4", so four lamps are
    // assumed.
    const std::string conv = "uid=C kind=converter addr=1\n";
    // The lamp line has every word a lamp needs. The cases build on it by dropping fade=, adding
    // an unknown word, or giving idx twice.
    const std::string lamp = "lamp conv=0000000C idx=0 short=0 long=0 phys=1 max=1 min=1 on=1 fail=1 fade=0";
    struct Case {
        std::string text;
        std::string error;
    };
    // Each error message starts with the file name "s" and the number of the line that could not
    // be read. uid=1 and uid=00000001 count as one uid, even across kinds. A lamp line is refused
    // after a shutter with its converter's uid, and after another converter's line.
    const Case cases[] = {
        {"uid=1 addr=1", "s:1: a device's line needs kind=shutter or kind=converter"},
        {"uid=1 kind=lamp addr=1", "s:1: kind needs shutter or converter, not 'lamp'"},
        {"uid=1 kind addr=1", "s:1: option 'kind' needs a value"},
        {"uid=1 kind=shutter kind=shutter addr=1", "s:1: option 'kind' given twice"},
        {"uid=1 kind=shutter", "s:1: shutter needs addr=N, 1..512"},
        {"uid=1 kind=shutter addr=1 color=red", "s:1: unknown option 'color=red'"},
        {"uid=1 kind=shutter addr=1 dali=4", "s:1: unknown option 'dali=4'"},
        {"uid=1 kind=shutter addr=1 level=256", "s:1: level needs - or 0..255, not '256'"},
        {"uid=1 kind=shutter addr=1 dmx=x", "s:1: dmx needs - or 0..255, not 'x'"},
        {"uid=1 kind=shutter addr=1 levels=-", "s:1: levels needs 0..4294967295, not '-'"},
        {"uid=1 kind=shutter addr=1 bad=4294967296", "s:1: bad needs 0..4294967295, not '4294967296'"},
        {"uid=1 kind=shutter addr=1 identify=-1", "s:1: identify needs 0..4294967295, not '-1'"},
        {"uid=1 kind=shutter addr=1 patchen=256", "s:1: patchen needs 0..255, not '256'"},
        {"uid=1 kind=shutter addr=1 fw=65537", "s:1: fw needs - or 0..65536, not '65537'"},
        {"uid=1 kind=shutter addr=1 fw=1",
         "s:1: fw=1 needs " + dir.path() + "/00000001.fw of 64 bytes, but it holds 100 bytes"},
        {"uid=2 kind=shutter addr=1 fw=0",
         "s:1: fw=0 needs " + dir.path() + "/00000002.fw of 0 bytes, but it cannot be opened (No such file or directory)"},
        {"uid=1 kind=shutter addr=1 patch=0:1", "s:1: patch=0:1 is a converter's, not a shutter's"},
        {"uid=1 kind=converter addr=1 patch=64:1",
         "s:1: patch needs - or S:D,... (S 0..63 each once, D 1..65535), not '64:1'"},
        {"uid=1 kind=converter addr=1 patch=0:1,0:2",
         "s:1: patch needs - or S:D,... (S 0..63 each once, D 1..65535), not '0:1,0:2'"},
        {"uid=1 kind=converter addr=1 patch=0:0",
         "s:1: patch needs - or S:D,... (S 0..63 each once, D 1..65535), not '0:0'"},
        {"uid=1 kind=converter addr=1 patch=0:65536",
         "s:1: patch needs - or S:D,... (S 0..63 each once, D 1..65535), not '0:65536'"},
        {"uid=1 kind=converter addr=1 patch=0:1,",
         "s:1: patch needs - or S:D,... (S 0..63 each once, D 1..65535), not '0:1,'"},
        {"uid=1 kind=converter addr=1 patch=", "s:1: patch needs - or S:D,... (S 0..63 each once, D 1..65535), not ''"},
        {"uid=1 kind=converter addr=1 stuck=4", "s:1: stuck needs lamp indexes I,J,... below dali=4, not '4'"},
        {"uid=1 kind=shutter addr=1\nuid=00000001 kind=converter addr=2",
         "s:2: uid 00000001 is given to another device already"},
        {lamp, "s:1: lamp conv=0000000C does not follow its converter's line"},
        {"uid=C kind=shutter addr=1\n" + lamp, "s:2: lamp conv=0000000C does not follow its converter's line"},
        {conv + "uid=D kind=converter addr=1\n" + lamp, "s:3: lamp conv=0000000C does not follow its converter's line"},
        {conv + "lamp conv=0000000C idx=0 short=0 long=0 phys=1 max=1 min=1 on=1 fail=1",
         "s:2: a lamp's line needs fade="},
        {conv + lamp + " dim=3", "s:2: unknown option 'dim=3'"},
        {conv + lamp + " idx=1", "s:2: option 'idx' given twice"},
        {conv + "lamp conv=C idx=4 short=0 long=0 phys=1 max=1 min=1 on=1 fail=1 fade=0",
         "s:2: idx needs the next lamp index below dali=4, not '4'"},
        {conv + "lamp conv=C idx=1 short=0 long=0 phys=1 max=1 min=1 on=1 fail=1 fade=0\n" + lamp,
         "s:3: idx needs the next lamp index below dali=4, not '0'"},
        {conv + "lamp conv=C idx=0 short=64 long=0 phys=1 max=1 min=1 on=1 fail=1 fade=0",
         "s:2: short needs 0..63 or 255, not '64'"},
        {conv + "lamp conv=C idx=0 short=0 long=1000000 phys=1 max=1 min=1 on=1 fail=1 fade=0",
         "s:2: long needs 0..FFFFFF, not '1000000'"},
        {conv + "lamp conv=C idx=0 short=0 long=0 phys=1 max=1 min=256 on=1 fail=1 fade=0",
         "s:2: min needs 0..255, not '256'"},
        {conv + "lamp conv=C idx=0 short=0 long=0 phys=1 max=1 min=1 on=1 fail=1 fade=100",
         "s:2: fade needs 0..FF, not '100'"},
    };
    for (const Case& c : cases) {
        // The config starts from the default, which the check at 290 expects to hold three
        // shutters. A refused text must leave the config and `saved` exactly as they were.
        SimConfig config = sim_defaultConfig();
        SimSavedLine saved;
        std::string error;
        EXPECT_FALSE(sim_parseState(c.text, "s", dir.path(), config, saved, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(config.shutters.size(), 3u) << "a refused state leaves the description: " << c.text;
        EXPECT_TRUE(saved.empty()) << c.text;
    }
}

size_t cablesListed()
{
    // The lock is held until the cable count has been read.
    auto lock = sim_lock();
    return sim_world().cables.size();
}

// The line as the program meets it: OBSCURON_SIM_STATE names the folder of
// state.txt, and the description gives the line-wide directives.
class RememberingLine : public testing::Test {
protected:
    TempDir dir;
    void SetUp() override
    {
        sim_reset();  // the line's first description, from the environment, is over
        // The third argument overwrites any value left in the environment.
        setenv("OBSCURON_SIM_STATE", dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        // Unsetting the variable and resetting keep the state folder out of the tests that follow.
        unsetenv("OBSCURON_SIM_STATE");
        sim_reset();
    }
};

TEST_F(RememberingLine, StateWinsOverTheDescriptionsDevicesNotItsLineWideDirectives)
{
    // The state names shutter 42 with nomute, while the description names shutter 101 and three
    // cables.
    dir.write("state.txt", "uid=00000042 kind=shutter addr=7 level=9 nomute\n");
    ASSERT_TRUE(sim_configure("cables 3\nshutter uid=00000101 addr=1\n", "t.sim"));
    // Only the state's device exists, with its option nomute after the state words. The
    // description's shutter 101 is gone, but its cables 3 still counts.
    EXPECT_EQ(sim_stateLines(), (std::vector<std::string>{"uid=00000042 kind=shutter addr=7 level=9 dmx=- levels=0"
                                                          " bad=0 loss=0 display=0,0 limit=0,0 ver=1.0 identify=0"
                                                          " fw=- nomute"}));
    SimShutterState s;
    EXPECT_FALSE(sim_shutterState(0x101, s));
    ASSERT_TRUE(sim_shutterState(0x42, s));
    EXPECT_EQ(s.level, 9);
    EXPECT_EQ(cablesListed(), 3u);
}

TEST_F(RememberingLine, WithoutStateTheDescriptionsDevicesAreThere)
{
    ASSERT_TRUE(sim_configure("shutter uid=00000101 addr=1\n", "t.sim"));
    SimShutterState s;
    EXPECT_TRUE(sim_shutterState(0x101, s));
}

TEST_F(RememberingLine, UnreadableStateListsNoCable)
{
    dir.write("state.txt", "uid=00000042 kind=shutter addr=7\nuid=00000043 kind=shutter addr=700\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sim_configure("shutter uid=00000101 addr=1\n", "t.sim"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), dir.path() + "/state.txt:2: shutter needs addr=N, 1..512\n");
    // After a refused state nothing is set up: no cables and no devices, even though the
    // description on its own was readable.
    EXPECT_EQ(cablesListed(), 0u);
    EXPECT_TRUE(sim_stateLines().empty());
}

}  // namespace
