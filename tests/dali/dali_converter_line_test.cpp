// The DALI commands against the simulated converters of the line: what they
// read lands in the registry as the lamps hold it, what they write reaches the
// lamps (as state.txt lists them), and a busy or silent converter is waited
// for as long as it should be.
#include <sstream>

#include "dali/dali_line.h"

namespace {

using namespace dali_line;

constexpr uint32_t CONV = 0x0C0A0001;

// Field `key` of lamp `index` of the converter, as state.txt lists it.
std::string lampField(int index, const std::string& key)
{
    char head[48];
    std::snprintf(head, sizeof head, "lamp conv=%08X idx=%d ", static_cast<unsigned>(CONV), index);
    for (const std::string& line : sim_stateLines()) {
        if (line.rfind(head, 0) != 0) {
            continue;
        }
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            if (word.rfind(key + "=", 0) == 0) {
                return word.substr(key.size() + 1);
            }
        }
    }
    return "";
}

class DaliConverterLine : public DaliLineTest {};

TEST_F(DaliConverterLine, ListReadHoldsWhatTheLampsHold)
{
    describe("converter uid=0C0A0001 addr=20 ver=1.4 dali=4\n");
    dev_setVer(CONV, std::vector<uint8_t>{1, 4}.data());
    quietly([] { read_dali_from_dev(CONV); });
    const dev_record* r = getDevUID(CONV);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->daliCount, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        char longText[8];
        std::snprintf(longText, sizeof longText, "%06X", static_cast<unsigned>(r->dali[i].longAddr));
        EXPECT_EQ(longText, lampField(i, "long"));
        EXPECT_EQ(std::to_string(r->dali[i].shortAddr), lampField(i, "short"));
        EXPECT_EQ(std::to_string(r->dali[i].param.physMin), lampField(i, "phys"));
        EXPECT_EQ(std::to_string(r->dali[i].param.levelMax), lampField(i, "max"));
        EXPECT_EQ(std::to_string(r->dali[i].param.levelFail), lampField(i, "fail"));
    }
}

TEST_F(DaliConverterLine, ShortAddressAndParametersReachTheLamps)
{
    describe("converter uid=0C0A0001 addr=20\n");
    const dali_param p = {1, 200, 10, 150, 100, 0x35};
    EXPECT_EQ(quietly([] { return app_dali_setShort(CONV, 9, 1); }), 1);
    EXPECT_EQ(lampField(1, "short"), "9");
    const std::string physBefore = lampField(2, "phys");
    EXPECT_EQ(quietly([&] { return app_dali_setParam(CONV, 2, &p); }), 1);
    for (auto [key, value] : {std::pair{"max", "200"}, {"min", "10"}, {"on", "150"}, {"fail", "100"}, {"fade", "35"}}) {
        EXPECT_EQ(lampField(2, key), value) << key;
    }
    EXPECT_EQ(lampField(2, "phys"), physBefore);  // physMin is not written
    EXPECT_EQ(lampField(3, "max"), "254");
    EXPECT_EQ(quietly([&] { return app_dali_setParam(CONV, DALI_ENTRY_ALL, &p); }), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lampField(i, "max"), "200") << i;
    }
}

// A search keeps the converter busy for far longer than the 20 passes of 2000
// ms: the readdressing is sent after them, and the converter takes it.
TEST_F(DaliConverterLine, ConverterBusyBeyondThe20PassesGetsTheCommandAfterThem)
{
    describe("converter uid=0C0A0001 addr=20 busy=3600000\n");
    ASSERT_EQ(quietly([] { return app_dali_search(CONV, 0); }), 1);
    const int64_t start = sim_lineTime();
    EXPECT_EQ(quietly([] { return app_dali_setShort(CONV, 7, 0); }), 1);
    const auto payloads = sentPayloads();
    ASSERT_EQ(payloads.size(), 1u + 20u + 1u);
    for (size_t i = 1; i <= 20; ++i) {
        EXPECT_EQ(payloads[i], statusRequest) << i;
    }
    EXPECT_EQ(payloads.back(), daliRequest({4, 0, 7}));
    EXPECT_GE(sim_lineTime() - start, 20 * 2002 * MS);
    EXPECT_EQ(lampField(0, "short"), "7");
}

TEST_F(DaliConverterLine, SilentConverterCosts21Exchanges)
{
    describe("converter uid=0C0A0001 addr=20 silent\n");
    EXPECT_EQ(quietly([] { return app_dali_setShort(CONV, 7, 0); }), -1);
    const auto payloads = sentPayloads();
    ASSERT_EQ(payloads.size(), 21u * 5u);
    EXPECT_EQ(payloads.back(), daliRequest({4, 0, 7}));
    EXPECT_EQ(lampField(0, "short"), "7");  // it acts, but answers nothing
}

}  // namespace
