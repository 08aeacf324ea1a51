// A simulated converter as a device: its setup with lamp count and patch, its
// state lines, what it shares with a shutter, and its place on the line.
#include <gtest/gtest.h>

#include <cstdio>

#include "sim/sim.h"
#include "sim_test_exchange.h"
#include "sim_test_frames.h"

namespace {

// UID of the converter each fixture builds; setupAnswer frames its answers under it too.
constexpr uint32_t UID = 0x0C0A0001;

using Bytes = std::vector<uint8_t>;
using Patch = std::array<uint16_t, 64>;

// Fills the patch from the given leading values; the entries not listed stay 0.
Patch patchOf(std::initializer_list<uint16_t> first)
{
    Patch p{};
    std::copy(first.begin(), first.end(), p.begin());
    return p;
}

// Writes each of the 64 entries low byte first, 128 bytes in all, the form patch item 6 carries.
Bytes patchBytes(const Patch& p)
{
    Bytes bytes;
    for (uint16_t a : p) {
        bytes.push_back(uint8_t(a));
        bytes.push_back(uint8_t(a >> 8));
    }
    return bytes;
}

// The whole setup of a converter with loss, display and limit 0, version 1.0.
Bytes setupAnswer(int addr, uint8_t patchEn, uint8_t lamps, const Patch& patch)
{
    // After the leading 1, each item is a tag, a length and a value. Tag 14 carries the address
    // low byte first, 7 the patch enable, 4 the lamp count, 6 the 128 patch bytes, and 160 the
    // version 1,0. Tags 13, 2 and 5 carry the zeroed loss, display and limit.
    Bytes payload = {1, 14, 2, uint8_t(addr), uint8_t(addr >> 8), 13, 1, 0, 2, 2, 0, 0, 5, 2, 0, 0,
                     7, 1, patchEn, 4, 1, lamps, 6, 128};
    const Bytes p = patchBytes(patch);
    payload.insert(payload.end(), p.begin(), p.end());
    payload.insert(payload.end(), {160, 2, 1, 0});
    return simAnswer(UID, payload);
}

Bytes patchWrite(const Patch& patch)
{
    // A setup write holding item 6 alone: the leading 1, tag 6, length 128, then the patch bytes.
    Bytes payload = {1, 6, 128};
    const Bytes p = patchBytes(patch);
    payload.insert(payload.end(), p.begin(), p.end());
    return payload;
}

// Each test starts from a converter config with this UID and address 100. Every other field keeps
// its default, which gives 4 lamps, as the first patch case shows.
class ConverterDevice : public SimExchangeTest {
protected:
    void SetUp() override
    {
        SimExchangeTest::SetUp();
        config.device.uid = UID;
        config.device.addr = 100;
    }
    SimConverterConfig config;
};

TEST_F(ConverterDevice, DefaultPatchGivesEachLampBelow64TheAddressesFromItsOwn)
{
    // Lamp i below 64 gets DMX address addr+i. An address past 512 becomes 0, so 510 with 4 lamps
    // gives 510,511,512,0. Lamps from 64 on get no entry, so 70 lamps fill all 64. With no lamps
    // the patch is empty.
    Patch upTo64{};
    for (uint16_t i = 0; i < 64; ++i) {
        upTo64[i] = uint16_t(1 + i);
    }
    const struct {
        int addr;
        int lamps;
        Patch patch;
    } cases[] = {
        {100, 4, patchOf({100, 101, 102, 103})},
        {510, 4, patchOf({510, 511, 512, 0})},
        {1, 70, upTo64},
        {7, 0, Patch{}},
    };
    for (const auto& k : cases) {
        config.device.addr = k.addr;
        config.lamps = k.lamps;
        SimConverter c(config);
        // A fresh converter reports patch enable 0.
        EXPECT_EQ(ask(c, simRequest(UID, {1})), setupAnswer(k.addr, 0, uint8_t(k.lamps), k.patch))
            << k.addr << " " << k.lamps;
    }
}

TEST_F(ConverterDevice, PatchWriteReplacesThePatchAndItem7SetsItsEnable)
{
    Patch mine{};
    for (uint16_t i = 0; i < 64; ++i) {
        mine[i] = uint16_t(i % 3 == 0 ? 0 : 0x100 + i);  // both bytes matter
    }
    // A patch item of length 126 instead of 128, followed by 126 filler bytes of 9. The frame is
    // well formed, but the item is stepped over.
    Bytes cutPatch = {1, 6, 126};
    cutPatch.insert(cutPatch.end(), 126, 9);
    const Patch first = patchOf({100, 101, 102, 103});
    SimConverter c(config);
    // The exchanges run in order on one converter, so each expected setup carries what the earlier
    // steps left. The patch and its enable survive a lamp-count write and a short patch. The
    // shared write to address 7 also clears the enable, because its item 7 holds 0.
    exchanges(c, {
        {"patch write", simRequest(UID, patchWrite(mine)), setupAnswer(100, 0, 4, mine)},
        {"patch enable", simRequest(UID, {1, 7, 1, 1}), setupAnswer(100, 1, 4, mine)},
        {"the lamp count is not written", simRequest(UID, {1, 4, 1, 9}), setupAnswer(100, 1, 4, mine)},
        {"a patch of another length is stepped over", simRequest(UID, cutPatch), setupAnswer(100, 1, 4, mine)},
        {"the shared setup write keeps the patch", simRequest(UID, {1, 14, 2, 7, 0, 7, 1, 0}),
         setupAnswer(7, 0, 4, mine)},
        {"patch back", simRequest(UID, patchWrite(first)), setupAnswer(7, 0, 4, first)},
    });
}

TEST_F(ConverterDevice, DropLeavesOutSetupAndDaliAnswersToo)
{
    // drop=100 leaves out every answer, but the state read below shows the patch-enable write
    // still took effect.
    config.device.drop = 100;
    SimConverter c(config);
    exchanges(c, {
        {"patch enable", simRequest(UID, {1, 7, 1, 1}), {}},
        {"DALI lamp count", simRequest(UID, {3, 0x30, 1, 3}), {}},
    });
    EXPECT_EQ(c.converterState().device.patchEn, 1) << "it acts all the same";
}

TEST_F(ConverterDevice, StuckPatchElementsKeepTheirDmxAddressWhenAPatchIsWritten)
{
    // Patch entries 1 and 63 are stuck and keep their defaults through the write: 101 for entry 1
    // (address 100 plus 1), and 0 for entry 63, which lies past the four lamps.
    config.stuckPatch = {1, 63};
    Patch mine{};
    mine.fill(300);
    Patch kept = mine;
    kept[1] = 101;
    kept[63] = 0;
    SimConverter c(config);
    exchanges(c, {{"patch write", simRequest(UID, patchWrite(mine)), setupAnswer(100, 0, 4, kept)}});
}

// Builds the expected lamp line and puts the lamp's long address, as six hex digits, where 'LONG'
// stands. The address is read from the converter instead of being spelled out.
std::string lampLine(const SimConverter& c, size_t i, const char* rest)
{
    char text[200];
    std::snprintf(text, sizeof text, "lamp conv=%08X idx=%zu %s", unsigned(c.uid()), i, rest);
    std::string line = text;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06X", unsigned(c.converterState().dali.lamps[i].longAddr));
    return line.replace(line.find("LONG"), 4, hex);
}

TEST_F(ConverterDevice, StateLinesOfTheConverterAndEachLamp)
{
    config.lamps = 2;
    config.device.verMajor = 2;
    config.device.verMinor = 5;
    SimConverter c(config);
    // patch lists only the non-zero entries, as index:address; a fresh 2-lamp converter at 100
    // shows 0:100,1:101.
    EXPECT_EQ(c.stateLine(), "uid=0C0A0001 kind=converter addr=100 level=- dmx=- levels=0 bad=0 loss=0"
                             " display=0,0 limit=0,0 ver=2.5 identify=0 fw=- dali=2 patchen=0 patch=0:100,1:101");
    EXPECT_EQ(c.partLines(), (std::vector<std::string>{
                                 lampLine(c, 0, "short=0 long=LONG phys=85 max=254 min=85 on=254 fail=254 fade=07"),
                                 lampLine(c, 1, "short=1 long=LONG phys=85 max=254 min=85 on=254 fail=254 fade=07"),
                             }));
    Patch sparse{};
    sparse[5] = 300;
    sparse[63] = 512;
    // The DALI payloads are 3, 0x30, count, then the operation: operation 6 sets lamp 1's five
    // parameters, and operation 4 gives lamp 1 short address 42. The assign payload carries the
    // new UID low byte first, 0x0C0B0002.
    const Bytes daliWrite = {3, 0x30, 7, 6, 1, 200, 10, 150, 100, 0xA3};
    const Bytes shortChange = {3, 0x30, 3, 4, 1, 42};
    const Bytes assign = {3, 0x10, 4, 0x02, 0x00, 0x0B, 0x0C};
    // Each request is addressed to c.uid() when it is sent. The UID change comes last, so every
    // earlier request still reaches the converter.
    for (const Bytes& payload : {patchWrite(sparse), Bytes{1, 7, 1, 1}, daliWrite, shortChange, assign}) {
        ask(c, simRequest(c.uid(), payload));
    }
    EXPECT_EQ(c.uid(), 0x0C0B0002u);
    EXPECT_EQ(c.stateLine(), "uid=0C0B0002 kind=converter addr=100 level=- dmx=- levels=0 bad=0 loss=0"
                             " display=0,0 limit=0,0 ver=2.5 identify=0 fw=- dali=2 patchen=1 patch=5:300,63:512");
    EXPECT_EQ(c.partLines()[1], lampLine(c, 1, "short=42 long=LONG phys=85 max=200 min=10 on=150 fail=100 fade=A3"));
    ask(c, simRequest(c.uid(), patchWrite(Patch{})));
    // A patch with every entry 0 prints as patch=-.
    EXPECT_NE(c.stateLine().find(" patch=-"), std::string::npos) << c.stateLine();
}

TEST_F(ConverterDevice, DoesWhatAShutterDoes)
{
    SimConverter c(config);
    const Bytes compare = {2, 2, 0, 0, 0, 0};
    // The broadcast compare is answered with three raw 0xFF bytes instead of a framed answer, and
    // not at all once the converter is muted. After the UID change, the converter answers DALI
    // requests under UID 5, and the answer to the change already comes from 5.
    exchanges(c, {
        {"compare", simRequest(0xFFFFFFFF, compare), {0xFF, 0xFF, 0xFF}},
        {"mute", simRequest(UID, {2, 0}), simAnswer(UID, {2, 0})},
        {"muted", simRequest(0xFFFFFFFF, compare), {}},
        {"identify", simRequest(UID, {3, 0x20, 2, 0x98, 0x3A}), simAnswer(UID, {3, 0x20, 0})},
        {"level frame", simLevelFrame(100, 77), {}},
        {"reboot", simFirmwareFrame(0xFF, 100, 0), {}},
        {"new UID", simRequest(UID, {3, 0x10, 4, 5, 0, 0, 0}), simAnswer(5, {3, 0x11, 0})},
        {"DALI under the new UID", simRequest(5, {3, 0x30, 1, 3}), simAnswer(5, {3, 0x30, 3, 3, 0, 4})},
    });
    // The one identify request leaves identify at 1, the level frame for address 100 sets level
    // 77, and fw reads 0 after the reboot frame.
    const SimShutterState s = c.converterState().device;
    EXPECT_EQ(s.identify, 1u);
    EXPECT_EQ(s.level, 77);
    EXPECT_EQ(s.fw, 0);
}

// A converter whose DALI side hangs: it takes what it is told, answers the
// rest as before and no DALI request.
TEST_F(ConverterDevice, DaliSilentActsOnDaliRequestsButAnswersNone)
{
    SimConfig line;
    std::string error;
    // The config is parsed from a description line, so report and dalisilent reach the converter
    // the same way a line file would set them.
    ASSERT_TRUE(sim_parseConfig("converter uid=0C0A0001 addr=100 report=4,14 dalisilent\n", "c.sim", line, error))
        << error;
    config = line.converters.at(0);
    SimConverter c(config);
    exchanges(c, {
        {"status", simRequest(UID, {3, 0x30, 1, 3}), {}},
        {"parameters to every lamp", simRequest(UID, {3, 0x30, 7, 6, 254, 200, 90, 100, 110, 0x12}), {}},
        {"identify", simRequest(UID, {3, 0x20, 2, 0x98, 0x3A}), simAnswer(UID, {3, 0x20, 0})},
        {"setup read", simRequest(UID, {1}), simAnswer(UID, {1, 14, 2, 100, 0, 4, 1, 4})},
    });
    // Every lamp took the parameter write to all (lamp index 254), though no answer came back.
    for (const std::string& lamp : c.partLines()) {
        EXPECT_NE(lamp.find(" max=200 min=90 on=100 fail=110 fade=12"), std::string::npos) << lamp;
    }
    EXPECT_NE(c.stateLine().find(" report=4,14 dalisilent"), std::string::npos) << c.stateLine();
}

// The simulated line as a whole, described anew for each test.
class SimLineConverters : public testing::Test {
protected:
    // sim_reset clears the line that sim_configure built, so each test starts without the last
    // one's devices.
    void TearDown() override { sim_reset(); }
};

TEST_F(SimLineConverters, StateListsShuttersThenConvertersEachFollowedByItsLamps)
{
    ASSERT_TRUE(sim_configure("converter uid=0C0A0001 addr=20 dali=2\n"
                              "shutter uid=00000101 addr=1\n"
                              "converter uid=0C0A0002 addr=40 dali=1 stuck=0 silent\n",
                              "t.sim"));
    // Shutters come first, even when described after a converter. Each converter follows in
    // description order, with its lamp lines right after it.
    const std::vector<std::string> lines = sim_stateLines();
    const char* const starts[] = {
        "uid=00000101 kind=shutter ",
        "uid=0C0A0001 kind=converter addr=20 ",
        "lamp conv=0C0A0001 idx=0 short=0 ",
        "lamp conv=0C0A0001 idx=1 short=1 ",
        "uid=0C0A0002 kind=converter addr=40 ",
        "lamp conv=0C0A0002 idx=0 short=0 ",
    };
    ASSERT_EQ(lines.size(), std::size(starts));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind(starts[i], 0), 0u) << lines[i];
    }
    SimConverterState converter;
    // stuck=0 marks the single lamp of the second converter as stuck.
    ASSERT_TRUE(sim_converterState(0x0C0A0002, converter));
    EXPECT_EQ(converter.dali.lamps.size(), 1u);
    EXPECT_TRUE(converter.dali.lamps[0].stuck);
    SimShutterState shared;
    // sim_shutterState also finds a converter and returns its shared part; sim_converterState
    // refuses both a shutter's UID and an unknown UID.
    ASSERT_TRUE(sim_shutterState(0x0C0A0001, shared)) << "a converter's shared part";
    EXPECT_EQ(shared.addr, 20);
    EXPECT_FALSE(sim_converterState(0x101, converter)) << "a shutter is no converter";
    EXPECT_FALSE(sim_converterState(0x0C0A0003, converter));
}

}  // namespace
