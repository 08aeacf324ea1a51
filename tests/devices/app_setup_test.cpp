/*
 * Feeds setup answers from one sender and checks which items land in that sender's registry
 * record, which item bits are noted in reported, and when setup_rec names the sender. A payload is
 * the command byte 1 followed by items of tag, length and value. The rows show unknown tags and
 * over-long items being stepped over, known items too short for their value being skipped, and the
 * walk stopping where an item would reach past the payload. Each row starts from an empty registry
 * and cleared output.
 */
#include <optional>

#include "answer_feed.h"

namespace {

using namespace device_line;

constexpr uint32_t SRC = 0x00ABCDEF;

// What the sender's record holds after the answer; nullopt: not stored.
struct Stored {
    std::optional<int> addr = {};
    std::optional<int> lossMode = {};
    std::optional<int> daliCount = {};
    std::optional<int> patch0 = {};
    std::optional<std::string> version = {};
    uint16_t reported = 0;  // the DevSetupItem bits noted
};

struct SetupAnswer {
    const char* name;
    std::vector<uint8_t> payload;
    bool answered;  // setup_rec names the sender
    Stored stored;
};

// Tag 6 with length 128 carries 64 little-endian entries, here each {2, 0}, so every patch entry
// reads 2.
const std::vector<uint8_t> patchOfTwos = [] {
    std::vector<uint8_t> p = {1, 6, 128};
    for (int i = 0; i < 64; ++i) {
        p.insert(p.end(), {2, 0});
    }
    return p;
}();

// Tags as these rows use them: 14 address (2 bytes little-endian, so 0x2C 0x01 is 300), 160
// version, 4 DALI count, 6 patch, 13 loss mode, 2 display, 5 limit, 7 patch enable.
const SetupAnswer setupAnswers[] = {
    {"address and version",
     {1, 14, 2, 0x2C, 0x01, 160, 2, 1, 3},
     true,
     {.addr = 300, .version = "1.3", .reported = DEV_ITEM_ADDR | DEV_ITEM_VERSION}},
    {"item 4 of length 2 is skipped",
     {1, 4, 2, 9, 9, 14, 2, 5, 0},
     true,
     {.addr = 5, .daliCount = std::nullopt, .reported = DEV_ITEM_ADDR}},
    {"item 4 of length 1", {1, 4, 1, 7}, true, {.daliCount = 7, .reported = DEV_ITEM_DALI_COUNT}},
    {"whole patch", patchOfTwos, true, {.patch0 = 2, .reported = DEV_ITEM_PATCH}},
    // A later firmware's item: stepped over by its length.
    {"unknown tag is stepped over",
     {1, 14, 2, 0x2C, 0x01, 99, 1, 0, 13, 1, 2},
     true,
     {.addr = 300, .lossMode = 2, .reported = DEV_ITEM_ADDR | DEV_ITEM_LOSS}},
    {"unknown tag first, of length 0", {1, 99, 0, 13, 1, 2}, true, {.lossMode = 2, .reported = DEV_ITEM_LOSS}},
    {"unknown tag reaching beyond the payload ends the walk",
     {1, 14, 2, 0x2C, 0x01, 99, 9, 13, 1, 2},
     true,
     {.addr = 300, .lossMode = {}, .reported = DEV_ITEM_ADDR}},
    {"item reaching beyond the payload",
     {1, 14, 2, 0x2C, 0x01, 13, 5, 1},
     true,
     {.addr = 300, .lossMode = {}, .reported = DEV_ITEM_ADDR}},
    // A known tag too short for its value would have its registry operation
    // read the next item, or past the packet: it is skipped.
    {"address item of length 1 is skipped",
     {1, 14, 1, 7, 13, 1, 2},
     true,
     {.addr = {}, .lossMode = 2, .reported = DEV_ITEM_LOSS}},
    {"patch item of length 2 is skipped",
     {1, 6, 2, 5, 0, 14, 2, 1, 0},
     true,
     {.addr = 1, .patch0 = {}, .reported = DEV_ITEM_ADDR}},
    {"longer item keeps its first bytes", {1, 14, 3, 0x2C, 0x01, 9}, true, {.addr = 300, .reported = DEV_ITEM_ADDR}},
    {"short payload is ignored", {1, 14}, false, {}},
};

class SetupAnswers : public AnswerTest {};

TEST_F(SetupAnswers, ItemsLandInTheSendersRecord)
{
    for (const SetupAnswer& row : setupAnswers) {
        SCOPED_TRACE(row.name);
        dev_removeAll();
        setup_rec = 0;
        printed();
        feed(SRC, row.payload);
        EXPECT_EQ(setup_rec, row.answered ? SRC : 0u);
        EXPECT_EQ(printed(), row.answered ? "app_setup_parse\n" : "");
        const dev_record* r = getDevUID(SRC);
        if (!row.answered) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        const Stored& s = row.stored;
        // Fields a row does not store read 0 because the registry was emptied at the top of the
        // row.
        EXPECT_EQ(r->addr, s.addr.value_or(0));
        EXPECT_EQ(r->lossMode, s.lossMode.value_or(0));
        EXPECT_EQ(r->daliCount, s.daliCount.value_or(0));
        EXPECT_EQ(r->dmxPatch[0], s.patch0.value_or(0));
        EXPECT_EQ(r->dmxPatch[63], s.patch0.value_or(0));
        // With no version item both bytes stay 0 and read back as "0.0".
        EXPECT_EQ(std::to_string(r->ver[0]) + "." + std::to_string(r->ver[1]), s.version.value_or("0.0"));
        EXPECT_EQ(r->reported, s.reported);
    }
}

// What a device reports is what its last answer carried; the values of an
// earlier answer stay in the record.
TEST_F(SetupAnswers, EachAnswerTellsAfreshWhichItemsTheDeviceReports)
{
    // The first answer carries address 9, display {3, 4} and patch enable 1. The second carries
    // only a version and an unknown tag 99 of two bytes.
    feed(SRC, {1, 14, 2, 9, 0, 2, 2, 3, 4, 7, 1, 1});
    ASSERT_NE(getDevUID(SRC), nullptr);
    EXPECT_EQ(getDevUID(SRC)->reported, DEV_ITEM_ADDR | DEV_ITEM_DISPLAY | DEV_ITEM_PATCH_EN);
    feed(SRC, {1, 160, 2, 1, 3, 99, 2, 0, 0});
    const dev_record* r = getDevUID(SRC);
    EXPECT_EQ(r->reported, DEV_ITEM_VERSION);
    EXPECT_EQ(r->addr, 9);
    EXPECT_EQ(r->display[1], 4);
    EXPECT_EQ(r->patchEn, 1);
}

TEST_F(SetupAnswers, DisplayLimitPatchEnableAndLossKeepTheirBytes)
{
    feed(SRC, {1, 2, 2, 3, 4, 5, 2, 5, 6, 7, 1, 1, 13, 1, 6});
    const dev_record* r = getDevUID(SRC);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->display[0], 3);
    EXPECT_EQ(r->display[1], 4);
    EXPECT_EQ(r->limit[0], 5);
    EXPECT_EQ(r->limit[1], 6);
    EXPECT_EQ(r->patchEn, 1);
    EXPECT_EQ(r->lossMode, 6);
}

TEST_F(SetupAnswers, AnswerOfAnotherCommandIsLookedAtButNotTaken)
{
    // The parser is called directly on an answer with command byte 9. It prints its name but
    // neither records the sender nor enters a record.
    Packet p{};
    const std::vector<uint8_t> bytes = wire(0xFFFFFFFF, SRC, {9, 14, 2, 1, 0});
    std::copy(bytes.begin(), bytes.end(), p.bytes);
    quietly([&] { app_setup_parse(&p); });
    EXPECT_EQ(printed(), "app_setup_parse\n");
    EXPECT_EQ(setup_rec, 0u);
    EXPECT_EQ(getDevUID(SRC), nullptr);
}

// UID 0 marks a free record: a setup answer that claims to come from it is
// no answer, and the next device entered must not inherit what it carried.
TEST_F(SetupAnswers, AnswerFromUidZeroIsNoAnswer)
{
    const std::vector<uint8_t> bytes = {0x91, 0x5E, 0x3C, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19, 0x07, 0x09, 0x01,
                                        0x0E, 0x02, 0x2C, 0x01, 0xA0, 0x02, 0x03, 0x09};
    // Guards the byte list against wire(): the frame is well formed, so only the sender UID 0
    // keeps it from being taken.
    ASSERT_EQ(bytes, wire(0xFFFFFFFF, 0, {1, 14, 2, 0x2C, 0x01, 160, 2, 3, 9})) << "a well-formed answer";
    quietly([&] { packet_receive(bytes.data(), static_cast<int>(bytes.size())); });
    EXPECT_EQ(printed(), "");
    EXPECT_EQ(setup_rec, 0u);
    // Every record still compares equal to a default one, so nothing was written into a free slot.
    for (const dev_record& r : dev) {
        ASSERT_EQ(r, dev_record{}) << "record " << (&r - dev);
    }
    // The first device entered takes slot 0. It must show address 0 and leave the version text as
    // it was, not address 300 or version 3.9.
    ASSERT_EQ(addDevUID(SRC), 0);
    EXPECT_EQ(dev_getAddr(SRC), 0);
    char version[DEV_VER_TEXT_SIZE] = "none";
    dev_getVerStr(SRC, version);
    EXPECT_STREQ(version, "none");
}

}  // namespace
