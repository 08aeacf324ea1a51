// The conflict checks over a line's configuration: DALI levels, short
// addresses, DMX footprints and a moved address.
#include <gtest/gtest.h>

#include "service/service_conflicts.h"

namespace {

using Texts = std::vector<std::string>;

// One named case for conflict_levels. reasons holds the expected texts in the order they are
// returned; an empty list means the levels are accepted.
struct LevelCase {
    const char* name;
    dali_param param;  // physMin, max, min, on, fail, fade
    Texts reasons;
};

// Lets gtest print a case by its name.
void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

class Levels : public testing::TestWithParam<LevelCase> {};

TEST_P(Levels, RefusedForEveryRuleTheyBreak)
{
    EXPECT_EQ(conflict_levels(GetParam().param), GetParam().reasons);
}

// The suffix that the power-on and failure messages end with.
const char* const ALLOWED = " (0 off and 255 mask allowed)";

// The bounds are inclusive: on equal to min and fail equal to max pass. 255 as power-on and 0 as
// failure pass. A physical minimum of 0 lets a minimum of 10 pass. Where both minimum and maximum
// break a rule, the minimum is reported first, and power-on comes before failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, Levels,
    testing::Values(
        LevelCase{"Factory", {85, 254, 85, 254, 254, 0x07}, {}},
        LevelCase{"OnAndFailAtTheBounds", {85, 200, 100, 100, 200, 0}, {}},
        LevelCase{"MaskAndOff", {85, 120, 120, 255, 0, 0}, {}},
        LevelCase{"MinimumAboveMaximum", {85, 100, 150, 0, 0, 0}, {"minimum 150 above maximum 100"}},
        LevelCase{"MinimumBelowPhysical", {85, 254, 50, 255, 255, 0}, {"minimum 50 below the physical minimum 85"}},
        LevelCase{"BothBelowPhysical",
                  {85, 80, 80, 0, 0, 0},
                  {"minimum 80 below the physical minimum 85", "maximum 80 below the physical minimum 85"}},
        LevelCase{"PhysicalNotKnown", {0, 254, 10, 254, 254, 0}, {}},
        LevelCase{"OnAboveMaximum",
                  {85, 200, 100, 201, 100, 0},
                  {std::string("power-on level 201 outside minimum..maximum 100..200") + ALLOWED}},
        LevelCase{"FailBelowMinimum",
                  {85, 200, 100, 150, 99, 0},
                  {std::string("failure level 99 outside minimum..maximum 100..200") + ALLOWED}},
        LevelCase{"OnBelowMinimumFailAboveMaximum",
                  {85, 200, 100, 1, 254, 0},
                  {std::string("power-on level 1 outside minimum..maximum 100..200") + ALLOWED,
                   std::string("failure level 254 outside minimum..maximum 100..200") + ALLOWED}}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// Builds one lamp per given short address, with no parameters. Lamp i gets long address 0xA00000 +
// i, which the texts show as "A00000", "A00001" and so on.
std::vector<LineLamp> lampsOn(const std::vector<int>& shorts)
{
    std::vector<LineLamp> lamps;
    for (size_t i = 0; i < shorts.size(); ++i) {
        lamps.push_back({shorts[i], 0xA00000u + static_cast<uint32_t>(i), std::nullopt});
    }
    return lamps;
}

TEST(ShortAddresses, TwoLampsOnOneAreRefusedWhereAConcernedLampIsOneOfThem)
{
    struct Case {
        const char* what;
        std::vector<int> shorts;
        std::set<size_t> concerned;
        Texts reasons;
    };
    // An empty concerned set judges every lamp. With {2}, only pairs that hold entry 2 are
    // reported, so entries 3 and 4 on short 5 are not. Three lamps on one address give every pair,
    // lower entry first. Two lamps on 255 are not reported.
    const Case cases[] = {
        {"all apart", {0, 1, 2}, {}, {}},
        {"none twice", {255, 255}, {}, {}},
        {"one pair", {7, 3, 7}, {}, {"0C0A0001: entries 0 and 2 (long A00000 and A00002) share short address 7"}},
        {"a pair of untouched lamps", {7, 3, 7, 5, 5}, {2},
         {"0C0A0001: entries 0 and 2 (long A00000 and A00002) share short address 7"}},
        {"three on one",
         {4, 4, 4},
         {},
         {"0C0A0001: entries 0 and 1 (long A00000 and A00001) share short address 4",
          "0C0A0001: entries 0 and 2 (long A00000 and A00002) share short address 4",
          "0C0A0001: entries 1 and 2 (long A00001 and A00002) share short address 4"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(conflict_shorts(0x0C0A0001, lampsOn(c.shorts), c.concerned), c.reasons) << c.what;
    }
}

// Entries 0 and 2 break the same rule. {} judges both of them, {2} judges only entry 2, and {1}
// finds nothing because entry 1 has no parameters.
TEST(LampLevels, OnlyTheConcernedLampsWithParametersAreJudged)
{
    std::vector<LineLamp> lamps = lampsOn({0, 1, 2});
    lamps[0].param = dali_param{85, 100, 150, 0, 0, 0};
    lamps[2].param = dali_param{85, 100, 150, 0, 0, 0};
    const Texts both = {"0C0A0001 entry 0 (long A00000): minimum 150 above maximum 100",
                        "0C0A0001 entry 2 (long A00002): minimum 150 above maximum 100"};
    EXPECT_EQ(conflict_lampLevels(0x0C0A0001, lamps, {}), both);
    EXPECT_EQ(conflict_lampLevels(0x0C0A0001, lamps, {2}), Texts{both[1]});
    EXPECT_EQ(conflict_lampLevels(0x0C0A0001, lamps, {1}), Texts{}) << "entry 1 has no parameters";
}

// A shutter with only uid, kind and addr set; every other field keeps its default.
LineDevice shutter(uint32_t uid, int addr)
{
    LineDevice d;
    d.uid = uid;
    d.kind = DeviceKind::Shutter;
    d.addr = addr;
    return d;
}

// A converter at addr whose patch gives short addresses 0..count-1 the DMX
// addresses first, first+1, ...
LineDevice converter(uint32_t uid, int addr, bool enabled, int first, int count)
{
    LineDevice d = shutter(uid, addr);
    d.kind = DeviceKind::Converter;
    d.patchEnable = enabled ? 1 : 0;
    d.patch.emplace();
    // The patch is cleared to 0 before the first count elements are set. The "enabled patch of
    // nothing" case below shows that zeroed elements give no footprint.
    d.patch->fill(0);
    for (int i = 0; i < count; ++i) {
        (*d.patch)[i] = first + i;
    }
    return d;
}

TEST(Footprints, OfShuttersAndConverters)
{
    struct Case {
        const char* what;
        LineDevice device;
        std::optional<std::pair<int, int>> range;
    };
    // A shutter at address 0 has no footprint.
    LineDevice noAddress = shutter(0x101, 0);
    // A converter whose patch is not enabled is judged by its own address only, as a one-channel
    // range.
    const Case cases[] = {
        {"shutter", shutter(0x101, 7), std::pair{7, 7}},
        {"shutter without an address", noAddress, std::nullopt},
        {"enabled patch", converter(0xC01, 100, true, 20, 4), std::pair{20, 23}},
        {"patch not enabled", converter(0xC01, 100, false, 20, 4), std::pair{100, 100}},
        {"enabled patch of nothing", converter(0xC01, 100, true, 20, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Footprint> f = conflict_footprint(c.device);
        ASSERT_EQ(f.has_value(), c.range.has_value()) << c.what;
        if (f) {
            EXPECT_EQ(std::pair(f->first, f->last), *c.range) << c.what;
        }
    }
}

TEST(Footprints, OverlapsAreNamedPairByPairWhereOneIsConcerned)
{
    const std::vector<LineDevice> line = {
        shutter(0x101, 22),                            // in the first converter's patch
        shutter(0x102, 30),                            // alone
        converter(0xC01, 1, true, 20, 4),              // 20..23
        converter(0xC02, 23, false, 40, 4),            // its address 23 only
        converter(0xC03, 200, true, 29, 2),            // 29..30
    };
    // Each overlapping pair is reported once. C02 at 23 touches the end of C01's 20 to 23. C03 is
    // judged by its patch 29 to 30, not by its address 200.
    const Texts every = {
        "DMX footprints overlap: 00000101 (DMX 22) and 00000C01 (DMX 20..23)",
        "DMX footprints overlap: 00000102 (DMX 30) and 00000C03 (DMX 29..30)",
        "DMX footprints overlap: 00000C01 (DMX 20..23) and 00000C02 (DMX 23)",
    };
    EXPECT_EQ(conflict_overlaps(line, {}), every);
    // Naming C02 keeps only the pair that holds it. A UID that is on no device of the line gives
    // no warning.
    EXPECT_EQ(conflict_overlaps(line, {0xC02}), Texts{every[2]});
    EXPECT_EQ(conflict_overlaps(line, {0x103}), Texts{});
}

TEST(AddressMove, WarnsWhenTheEnabledPatchStaysBehind)
{
    struct Case {
        const char* what;
        LineDevice before, after;
        bool warns;
    };
    const LineDevice at40 = converter(0xC0A0002, 40, true, 40, 3);
    LineDevice movedAlone = at40;
    movedAlone.addr = 100;
    LineDevice movedWithPatch = converter(0xC0A0002, 100, true, 100, 3);
    LineDevice notEnabled = converter(0xC0A0002, 100, false, 40, 3);
    // Only one case warns: the address changes while the enabled patch stays where it was. A
    // shutter, a patch that is not enabled, an unchanged address, or a patch moved along with the
    // address give no warning.
    const Case cases[] = {
        {"address and patch moved", at40, movedWithPatch, false},
        {"patch not enabled", converter(0xC0A0002, 40, false, 40, 3), notEnabled, false},
        {"address unchanged", at40, at40, false},
        {"shutter", shutter(0x101, 1), shutter(0x101, 5), false},
        {"patch stays behind", at40, movedAlone, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!conflict_addressMove(c.before, c.after).empty(), c.warns) << c.what;
    }
    // "40..42" is the patch that converter(…, 40, true, 40, 3) builds: three elements from 40.
    EXPECT_EQ(conflict_addressMove(at40, movedAlone),
              "0C0A0002: DMX address 40 -> 100, but its enabled patch still covers DMX 40..42; to move the patch: "
              "obscuron-service patch 0C0A0002 fill 100");
}

}  // namespace
