// The service program's command line: what it refuses, with which words, and
// what a request that passes holds.
#include <gtest/gtest.h>

#include "service/service_cli.h"

namespace {

// One rejected command line. name labels the test instance, and message only has to appear
// somewhere in the parser's error text.
struct Refusal {
    const char* name;
    std::vector<std::string> words;
    const char* message;  // a part of the error
};

// Prints only the case name, so a failure report shows which row failed rather than the whole word
// vector.
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class Refused : public testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithAClearMessage)
{
    const Refusal& c = GetParam();
    const ParsedCommandLine parsed = service_parse(c.words);
    EXPECT_NE(parsed.error.find(c.message), std::string::npos) << parsed.error;
}

// The lambda names each instance after Refusal::name, so the names must be unique and made only of
// letters, digits and underscores. The rows set the ranges the parser keeps: cable 0–4, UID of 1–8
// hex digits, setup addr 1–512 but patch DMX 0–512, short and entry 0–63, max and min 0–254, on
// and fail 0–255, and fade codes 0–15 given as A/B.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    testing::Values(
        Refusal{"NoCommand", {}, "missing command"},
        Refusal{"UnknownCommand", {"scan"}, "unknown command 'scan'"},
        Refusal{"UnknownOption", {"--fast", "discover"}, "unknown option '--fast'"},
        Refusal{"CableMissing", {"discover", "--cable"}, "--cable needs a cable number"},
        Refusal{"CableFive", {"--cable", "5", "discover"}, "cable '5' is not a number from 0 to 4"},
        Refusal{"UidNine", {"identify", "123456789"}, "UID '123456789' is not 1 to 8 hexadecimal digits"},
        Refusal{"UidNotHex", {"identify", "12G4"}, "UID '12G4' is not 1 to 8 hexadecimal digits"},
        Refusal{"UidSigned", {"identify", "-1"}, "UID '-1' is not 1 to 8 hexadecimal digits"},
        Refusal{"UidZero", {"setup", "0"}, "UID 0 names no device"},
        Refusal{"UidAllForSetup", {"setup", "FFFFFFFF"}, "UID FFFFFFFF addresses every device"},
        Refusal{"UidAllForList", {"dali", "ffffffff", "list"}, "UID FFFFFFFF addresses every device"},
        Refusal{"NewUidTopBit", {"uid", "101", "80000001"}, "new UID 80000001 has its top bit set"},
        Refusal{"ExtraWord", {"identify", "101", "now"}, "unexpected word 'now'"},
        Refusal{"AddrZero", {"setup", "101", "addr=0"}, "DMX address '0' is not a number from 1 to 512"},
        Refusal{"Addr513", {"setup", "101", "addr=513"}, "DMX address '513' is not a number from 1 to 512"},
        Refusal{"AddrWord", {"setup", "101", "addr=five"}, "DMX address 'five' is not a number"},
        Refusal{"DisplayOne", {"setup", "101", "display=3"}, "display '3' needs two numbers: A,B"},
        Refusal{"LimitByte", {"setup", "101", "limit=0,256"}, "limit '256' is not a number from 0 to 255"},
        Refusal{"PatchEnableTwo", {"setup", "101", "patch-enable=2"}, "patch-enable '2' is not a number from 0 to 1"},
        Refusal{"SetupItemUnknown", {"setup", "101", "level=3"}, "unknown setup item 'level'"},
        Refusal{"SetupItemBare", {"setup", "101", "addr"}, "setup item 'addr' is not NAME=VALUE"},
        Refusal{"DaliActionUnknown", {"dali", "C0A0001", "scan"}, "unknown DALI action 'scan'"},
        Refusal{"ShortPast63", {"dali", "C0A0001", "short", "1", "64"}, "short address '64' is not a number from 0 to 63"},
        Refusal{"EntryPast63", {"dali", "C0A0001", "short", "64", "7"}, "entry '64' is not a number from 0 to 63"},
        Refusal{"EntryNegative", {"dali", "C0A0001", "param", "-1", "max=3"}, "entry '-1' is not a number from 0 to 63"},
        Refusal{"ShortMissing", {"dali", "C0A0001", "short", "1"}, "missing ADDR"},
        Refusal{"LevelPast254", {"dali", "C0A0001", "param", "1", "max=255"}, "level max '255' is not a number from 0 to 254"},
        Refusal{"FadePast15", {"dali", "C0A0001", "param", "1", "fade=16/1"}, "fade code '16' is not a number from 0 to 15"},
        Refusal{"FadeRatePast15", {"dali", "C0A0001", "param", "1", "fade=1/16"}, "fade code '16' is not a number from 0 to 15"},
        Refusal{"FadeOneCode", {"dali", "C0A0001", "param", "1", "fade=7"}, "fade code '7' needs two numbers: A/B"},
        Refusal{"ParamNone", {"dali", "C0A0001", "param", "1"}, "no parameter given"},
        Refusal{"ParamAllIncomplete", {"dali", "C0A0001", "param", "all", "max=200"}, "needs every parameter"},
        Refusal{"ParamUnknown", {"dali", "C0A0001", "param", "1", "level=3"}, "unknown parameter 'level'"},
        Refusal{"PatchDmxNegative", {"patch", "C0A0001", "3=-1"}, "DMX address '-1' is not a number from 0 to 512"},
        Refusal{"PatchDmx513", {"patch", "C0A0001", "3=513"}, "DMX address '513' is not a number from 0 to 512"},
        Refusal{"OnPast255", {"dali", "C0A0001", "param", "1", "on=256"}, "level on '256' is not a number from 0 to 255"},
        Refusal{"FailPast255", {"dali", "C0A0001", "param", "1", "fail=256"}, "level fail '256' is not a number from 0 to 255"},
        Refusal{"MinPast254", {"dali", "C0A0001", "param", "1", "min=255"}, "level min '255' is not a number from 0 to 254"},
        Refusal{"ShortAllPast63", {"dali", "C0A0001", "short", "all", "64"}, "short address '64' is not a number from 0 to 63"},
        Refusal{"ShortAllExtra", {"dali", "C0A0001", "short", "all", "1", "2"}, "unexpected word '2'"},
        Refusal{"FillZero", {"patch", "C0A0001", "fill", "0"}, "DMX address '0' is not a number from 1 to 512"},
        Refusal{"FillMissing", {"patch", "C0A0001", "fill"}, "missing START"},
        Refusal{"FillExtra", {"patch", "C0A0001", "fill", "1", "2"}, "unexpected word '2'"},
        Refusal{"SaveNoFile", {"save"}, "missing FILE"},
        Refusal{"CheckBadUid", {"check", "line.json", "12G4"}, "UID '12G4' is not 1 to 8 hexadecimal digits"},
        Refusal{"RestoreAsOneUid", {"restore", "line.json", "--as", "C0A0009"}, "--as needs two UIDs"},
        Refusal{"AsElsewhere", {"identify", "101", "--as"}, "unexpected word '--as'"},
        Refusal{"LineMissing", {"setup", "101", "--line"}, "--line needs a FILE"},
        Refusal{"PatchShort64", {"patch", "C0A0001", "64=100"}, "short address '64' is not a number from 0 to 63"},
        Refusal{"PatchBare", {"patch", "C0A0001", "3"}, "patch element '3' is not SHORT=DMX"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Parses the words and fails the current test on any error, yet still returns the request, so the
// caller's checks run and report too.
ServiceRequest accepted(const std::vector<std::string>& words)
{
    const ParsedCommandLine parsed = service_parse(words);
    EXPECT_EQ(parsed.error, "");
    return parsed.request;
}

// Global options may come before, between or after the command's words. --help anywhere turns the
// request into Help whatever command was named.
TEST(ServiceCommandLine, GlobalOptionsStandAnywhere)
{
    const ServiceRequest r = accepted({"--json", "discover", "--cable", "3", "--verbose", "--thorough"});
    EXPECT_EQ(r.command, ServiceCommand::Discover);
    EXPECT_TRUE(r.json);
    EXPECT_TRUE(r.verbose);
    EXPECT_TRUE(r.thorough);
    EXPECT_EQ(r.cable, 3);
    EXPECT_FALSE(accepted({"discover"}).thorough);
    EXPECT_TRUE(accepted({"--thorough", "window"}).thorough);
    EXPECT_EQ(accepted({"setup", "101", "--help"}).command, ServiceCommand::Help);
}

// The UID is read as hex in either case ("c0a0001" becomes 0x0C0A0001). Items not given stay
// unset, and a setup with no items reports any() as false.
TEST(ServiceCommandLine, SetupItemsOnlyThoseGiven)
{
    const ServiceRequest r = accepted({"setup", "c0a0001", "addr=512", "limit=10,250"});
    EXPECT_EQ(r.uid, 0x0C0A0001u);
    EXPECT_EQ(r.setup.addr, 512);
    EXPECT_EQ(r.setup.limit[0], 10);
    EXPECT_EQ(r.setup.limit[1], 250);
    EXPECT_FALSE(r.setup.loss);
    EXPECT_FALSE(r.setup.display[0]);
    EXPECT_FALSE(r.setup.patchEnable);
    EXPECT_FALSE(accepted({"setup", "101"}).setup.any());
}

// In "short 63 0" the first number is the entry and the second is the short address. Five items
// make a complete network parameter set. FFFFFFFF is taken for randomize although list refuses it.
TEST(ServiceCommandLine, DaliWords)
{
    const ServiceRequest shortAddr = accepted({"dali", "C0A0001", "short", "63", "0"});
    EXPECT_EQ(shortAddr.dali, DaliAction::Short);
    EXPECT_EQ(shortAddr.entry, 63);
    EXPECT_EQ(shortAddr.shortAddr, 0);

    const ServiceRequest param = accepted({"dali", "C0A0001", "param", "2", "max=254", "fade=15/0"});
    EXPECT_EQ(param.target, ParamTarget::Entry);
    EXPECT_EQ(param.entry, 2);
    EXPECT_EQ(param.param.max, 254);
    EXPECT_EQ(param.param.fadeTime, 15);
    EXPECT_EQ(param.param.fadeRate, 0);
    EXPECT_FALSE(param.param.min);

    const ServiceRequest network =
        accepted({"dali", "C0A0001", "param", "network", "max=254", "min=0", "on=1", "fail=2", "fade=0/1"});
    EXPECT_EQ(network.target, ParamTarget::Network);
    EXPECT_TRUE(network.param.complete());

    EXPECT_EQ(accepted({"dali", "FFFFFFFF", "randomize"}).uid, 0xFFFFFFFFu);
}

// With no new UID, newUid stays unset. 7FFFFFFF, whose top bit is clear, is taken.
TEST(ServiceCommandLine, UidWithAndWithoutNew)
{
    EXPECT_FALSE(accepted({"uid", "101"}).newUid);
    EXPECT_EQ(accepted({"uid", "101", "7fffffff"}).newUid, 0x7FFFFFFFu);
}

// "short all" without an address starts from 0. "5=0" is a patch element with DMX 0, not a fill,
// so fillStart stays unset. 255 is allowed for on and fail, unlike max.
TEST(ServiceCommandLine, BatchAddressingWords)
{
    const ServiceRequest all = accepted({"dali", "C0A0001", "short", "all"});
    EXPECT_EQ(all.dali, DaliAction::ShortAll);
    EXPECT_EQ(all.shortAddr, 0);
    EXPECT_EQ(accepted({"dali", "C0A0001", "short", "all", "63"}).shortAddr, 63);
    EXPECT_EQ(accepted({"patch", "C0A0001", "fill", "512"}).fillStart, 512);
    const ServiceRequest cleared = accepted({"patch", "C0A0001", "5=0"});
    ASSERT_EQ(cleared.patch.size(), 1u);
    EXPECT_EQ(cleared.patch[0].dmx, 0);
    EXPECT_FALSE(cleared.fillStart);
    const ServiceRequest mask = accepted({"dali", "C0A0001", "param", "1", "on=255", "fail=255"});
    EXPECT_EQ(mask.param.on, 255);
    EXPECT_EQ(mask.param.fail, 255);
}

// check collects any UIDs after the file, in the order given. With --as, the first UID becomes uid
// and the second replaced, and neither enters uids. --force and --line act as global options.
TEST(ServiceCommandLine, LineFileWords)
{
    const ServiceRequest save = accepted({"save", "line.json"});
    EXPECT_EQ(save.command, ServiceCommand::Save);
    EXPECT_EQ(save.file, "line.json");
    EXPECT_TRUE(save.uids.empty());
    const ServiceRequest check = accepted({"check", "line.json", "101", "c0a0001"});
    EXPECT_EQ(check.command, ServiceCommand::Check);
    EXPECT_EQ(check.uids, (std::vector<uint32_t>{0x101, 0x0C0A0001}));
    const ServiceRequest as = accepted({"--force", "restore", "line.json", "--as", "C0A0009", "C0A0003"});
    EXPECT_EQ(as.command, ServiceCommand::Restore);
    EXPECT_EQ(as.uid, 0x0C0A0009u);
    EXPECT_EQ(as.replaced, 0x0C0A0003u);
    EXPECT_TRUE(as.force);
    EXPECT_TRUE(as.uids.empty());
    EXPECT_EQ(accepted({"--line", "line.json", "setup", "101", "addr=3"}).lineFile, "line.json");
}

// Patch elements are kept in command-line order, not sorted by short address.
TEST(ServiceCommandLine, PatchElementsInOrder)
{
    const ServiceRequest r = accepted({"patch", "C0A0001", "3=100", "0=1", "63=512"});
    ASSERT_EQ(r.patch.size(), 3u);
    EXPECT_EQ(r.patch[0].shortAddr, 3);
    EXPECT_EQ(r.patch[0].dmx, 100);
    EXPECT_EQ(r.patch[2].shortAddr, 63);
    EXPECT_EQ(r.patch[2].dmx, 512);
}

}  // namespace
