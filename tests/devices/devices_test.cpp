/*
 * Exercises the device registry directly: a fixed table of DEV_TABLE_SIZE records, each keyed by a
 * UID, with 0 marking a free slot. Lookups return the lowest slot holding a UID. The field getters
 * and setters enter an unknown UID once, in the lowest free slot. The operations tested refuse UID
 * 0 and, on a full table, any UID not already present. Setters store the raw bytes a device
 * answered, and getters turn them into text. The fixture empties the table around each test, and
 * snapshot() copies the whole table so a test can prove an operation changed nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "devices/devices.h"

namespace {

using Setter = int (*)(uint32_t, const uint8_t*);

struct NamedSetter {
    const char* name;
    Setter set;
};

// Every setter shares the signature (uid, raw answer bytes), so one table lets the tests run each
// of them alike.
const NamedSetter allSetters[] = {
    {"dev_setAddr", dev_setAddr},           {"dev_setLossOfDmx", dev_setLossOfDmx},
    {"dev_setDisplay", dev_setDisplay},     {"dev_setLimit", dev_setLimit},
    {"dev_setPatchEn", dev_setPatchEn},     {"dev_setPatchAddr", dev_setPatchAddr},
    {"dev_setDaliCount", dev_setDaliCount}, {"dev_setDaliDev", dev_setDaliDev},
    {"dev_setDaliParam", dev_setDaliParam}, {"dev_setVer", dev_setVer},
};

std::vector<dev_record> snapshot() { return {std::begin(dev), std::end(dev)}; }

// Runs fn with standard output captured and returns what it printed.
std::string printedBy(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

class Devices : public testing::Test {
protected:
    void SetUp() override { dev_removeAll(); }
    void TearDown() override { dev_removeAll(); }

    // Fills every slot with UIDs from 0x1000 upward and checks that each lands in the slot of its
    // index.
    static void fillTable()
    {
        for (int i = 0; i < DEV_TABLE_SIZE; ++i) {
            ASSERT_EQ(addDevUID(0x1000 + i), i);
        }
    }
};

TEST_F(Devices, AddTakesLowestFreeSlotAndDuplicatesShadow)
{
    EXPECT_EQ(addDevUID(0x11), 0);
    EXPECT_EQ(addDevUID(0x22), 1);
    // A second add of 0x11 is not refused: it takes slot 2, yet lookups still stop at slot 0.
    EXPECT_EQ(addDevUID(0x11), 2);
    EXPECT_EQ(dev[2].uid, 0x11u);
    EXPECT_EQ(getDevUID(0x11), &dev[0]);
    EXPECT_EQ(findDevUID(0x11), 0);

    EXPECT_EQ(getDevUID(0x33), nullptr);
    EXPECT_EQ(dev[3].uid, 0u);  // getDevUID never creates
}

TEST_F(Devices, FindEntersUnknownUidOnce)
{
    // findDevUID enters an unknown UID, so 0x55 and 0x66 take slots 0 and 1. The repeat finds slot
    // 0, and slot 2 stays free.
    EXPECT_EQ(findDevUID(0x55), 0);
    EXPECT_EQ(findDevUID(0x66), 1);
    EXPECT_EQ(findDevUID(0x55), 0);
    EXPECT_EQ(dev[2].uid, 0u);
}

// UID 0 marks a free record: an operation on it must neither find a free
// record nor hand one to the next device entered with its fields written.
TEST_F(Devices, UidZeroIsRefusedByEveryOperation)
{
    addDevUID(0x10);
    const std::vector<dev_record> before = snapshot();
    uint8_t bytes[128];
    std::memset(bytes, 0x03, sizeof bytes);
    EXPECT_EQ(addDevUID(0), -1);
    EXPECT_EQ(findDevUID(0), -1);
    EXPECT_EQ(getDevUID(0), nullptr);
    EXPECT_EQ(dev_getAddr(0), -1);
    char text[DEV_LOSS_TEXT_SIZE] = "keep";
    EXPECT_EQ(dev_getLossOfDmxStr(0, text), -1);
    EXPECT_STREQ(text, "keep");
    for (const NamedSetter& s : allSetters) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(printedBy([&] { s.set(0, bytes); }), "");
    }
    EXPECT_TRUE(snapshot() == before);
    // The next device takes slot 1 and must equal a default record apart from its UID, which shows
    // none of the setters wrote into that free slot.
    EXPECT_EQ(findDevUID(0x20), 1);
    dev_record clean{};
    clean.uid = 0x20;
    EXPECT_EQ(dev[1], clean) << "the next device starts with a clean record";
}

// The readers for other threads copy out and never create a record.
TEST_F(Devices, CopiesOutTheRecordsInUse)
{
    // Little-endian address bytes: 0x2C + 0x01 × 256 = 300.
    const uint8_t addr[] = {0x2C, 0x01};
    addDevUID(0x11);
    addDevUID(0x22);
    dev_setAddr(0x22, addr);

    dev_record one{};
    EXPECT_TRUE(dev_copyRecord(0x22, &one));
    EXPECT_TRUE(one == dev[1]);
    dev_record untouched{};
    untouched.addr = 7;
    EXPECT_FALSE(dev_copyRecord(0x33, &untouched));
    EXPECT_FALSE(dev_copyRecord(0, &untouched)) << "UID 0 names no record, not the first free one";
    EXPECT_EQ(untouched.addr, 7);
    EXPECT_EQ(getDevUID(0x33), nullptr);

    std::vector<dev_record> all(DEV_TABLE_SIZE);
    // dev_snapshot copies the records in use and returns their count, here 2. Given room for only
    // 1, it stops at 1.
    ASSERT_EQ(dev_snapshot(all.data(), DEV_TABLE_SIZE), 2);
    EXPECT_TRUE(all[0] == dev[0]);
    EXPECT_TRUE(all[1] == dev[1]);
    std::vector<dev_record> first(1);
    EXPECT_EQ(dev_snapshot(first.data(), 1), 1) << "at most max";
    uint32_t uids[DEV_TABLE_SIZE] = {};
    ASSERT_EQ(dev_uids(uids, DEV_TABLE_SIZE), 2);
    EXPECT_EQ(uids[0], 0x11u);
    EXPECT_EQ(uids[1], 0x22u);

    // Adds until addDevUID refuses, so the table ends up full whatever DEV_TABLE_SIZE is.
    for (uint32_t uid = 0x1000; addDevUID(uid) >= 0; ++uid) {
    }
    EXPECT_EQ(dev_uids(uids, DEV_TABLE_SIZE), DEV_TABLE_SIZE);
    EXPECT_EQ(uids[DEV_TABLE_SIZE - 1], dev[DEV_TABLE_SIZE - 1].uid);
}

TEST_F(Devices, FullTableRefusesNewUidSilently)
{
    fillTable();
    const std::vector<dev_record> before = snapshot();
    const uint32_t fresh = 0xBEEF;
    uint8_t bytes[128];
    std::memset(bytes, 0x11, sizeof bytes);

    EXPECT_EQ(addDevUID(fresh), -1);
    EXPECT_EQ(findDevUID(fresh), -1);
    EXPECT_EQ(getDevUID(0), nullptr);
    EXPECT_EQ(dev_getAddr(fresh), -1);
    char text[DEV_LOSS_TEXT_SIZE] = "keep";
    EXPECT_EQ(dev_getLossOfDmxStr(fresh, text), -1);
    EXPECT_STREQ(text, "keep");
    for (const NamedSetter& s : allSetters) {
        SCOPED_TRACE(s.name);
        int result = -1;
        EXPECT_EQ(printedBy([&] { result = s.set(fresh, bytes); }), "");
        // On a full table, a setter for a new UID returns 0, prints nothing and writes nowhere.
        EXPECT_EQ(result, 0);
    }
    EXPECT_TRUE(snapshot() == before);

    // A device already in the full table is still found and written.
    EXPECT_EQ(findDevUID(dev[199].uid), 199);
    // Every byte is 0x11, so the little-endian address reads 0x1111.
    dev_setAddr(dev[199].uid, bytes);
    EXPECT_EQ(dev[199].addr, 0x1111);
}

TEST_F(Devices, FieldOperationsEnterUnknownUidOnce)
{
    uint8_t bytes[128] = {};
    char text[DEV_LOSS_TEXT_SIZE];
    std::vector<std::pair<std::string, std::function<void(uint32_t)>>> ops = {
        {"dev_getAddr", [](uint32_t uid) { dev_getAddr(uid); }},
        {"dev_getLossOfDmxStr", [&](uint32_t uid) { dev_getLossOfDmxStr(uid, text); }},
        {"dev_getVerStr", [&](uint32_t uid) { dev_getVerStr(uid, text); }},
    };
    for (const NamedSetter& s : allSetters) {
        // All ops act on the same bytes and text buffer, captured by reference, so only the UID
        // under test varies.
        ops.emplace_back(s.name, [&](uint32_t uid) { s.set(uid, bytes); });
    }
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        dev_removeAll();
        addDevUID(0x10);
        // Each op runs twice on 0x77. The first run enters it in slot 1 after 0x10, and the second
        // must find it rather than take slot 2.
        printedBy([&] {
            op(0x77);
            op(0x77);
        });
        EXPECT_EQ(getDevUID(0x77), &dev[1]);
        EXPECT_EQ(dev[0].uid, 0x10u);
        EXPECT_EQ(dev[2].uid, 0u);
    }
}

TEST_F(Devices, SettersStoreWhatTheDeviceSent)
{
    const uint32_t uid = 0xA1;
    const uint8_t addr[] = {0x2C, 0x01};
    const uint8_t loss[] = {2};
    const uint8_t display[] = {3, 4};
    const uint8_t limit[] = {5, 6};
    const uint8_t patchEn[] = {1};
    const uint8_t count[] = {9};
    const uint8_t ver[] = {1, 3};
    // Reading the address of an unknown UID gives 0 and enters the UID, so the setters below find
    // its record.
    EXPECT_EQ(dev_getAddr(uid), 0);
    dev_setAddr(uid, addr);
    dev_setLossOfDmx(uid, loss);
    dev_setDisplay(uid, display);
    dev_setLimit(uid, limit);
    dev_setPatchEn(uid, patchEn);
    dev_setDaliCount(uid, count);
    dev_setVer(uid, ver);

    const dev_record* r = getDevUID(uid);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->addr, 300);
    EXPECT_EQ(dev_getAddr(uid), 300);
    EXPECT_EQ(r->lossMode, 2);
    EXPECT_EQ(r->display[0], 3);
    EXPECT_EQ(r->display[1], 4);
    EXPECT_EQ(r->limit[0], 5);
    EXPECT_EQ(r->limit[1], 6);
    EXPECT_EQ(r->patchEn, 1);
    EXPECT_EQ(r->daliCount, 9);
    EXPECT_EQ(r->ver[0], 1);
    EXPECT_EQ(r->ver[1], 3);
}

TEST_F(Devices, PatchIsLittleEndianPerShortAddress)
{
    int16_t want[DEV_PATCH_SIZE];
    uint8_t bytes[2 * DEV_PATCH_SIZE];
    for (int i = 0; i < DEV_PATCH_SIZE; ++i) {
        // Entry 5 is -1, sent as 0xFF 0xFF, so the sign of a stored entry is checked. Entry 3, for
        // example, is 28, sent as {28, 0}.
        want[i] = static_cast<int16_t>(i == 5 ? -1 : i * 9 + 1);
        bytes[2 * i] = static_cast<uint8_t>(want[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(want[i]) >> 8);
    }
    dev_setPatchAddr(0xA2, bytes);
    const dev_record* r = getDevUID(0xA2);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < DEV_PATCH_SIZE; ++i) {
        EXPECT_EQ(r->dmxPatch[i], want[i]) << "short address " << i;
    }
}

TEST_F(Devices, RemoveAllSetupKeepsOnlyUids)
{
    const uint32_t uids[] = {0x31, 0x32};
    uint8_t bytes[128];
    std::memset(bytes, 0x07, sizeof bytes);
    for (uint32_t uid : uids) {
        addDevUID(uid);
        for (const NamedSetter& s : allSetters) {
            printedBy([&] { s.set(uid, bytes); });
        }
    }
    // Clearing the setup keeps each UID in its slot and resets every other field to the default.
    // dev_removeAll then frees the slots themselves.
    EXPECT_EQ(dev_removeAllSetup(), 0);
    for (int i = 0; i < 2; ++i) {
        dev_record blank{};
        blank.uid = uids[i];
        EXPECT_EQ(getDevUID(uids[i]), &dev[i]);
        EXPECT_TRUE(dev[i] == blank) << "record " << i;
    }

    EXPECT_EQ(dev_removeAll(), 0);
    EXPECT_EQ(getDevUID(uids[0]), nullptr);
    EXPECT_TRUE(dev[0] == dev_record{});
}

TEST_F(Devices, LossOfDmxTextFollowsLowTwoBits)
{
    const struct {
        uint8_t mode;
        const char* text;
    } cases[] = {{0, "HOLD"}, {1, "to 0%"}, {2, "to 100%"}, {3, ""}, {6, "to 100%"}, {0xFD, "to 0%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        dev_setLossOfDmx(0x40, &c.mode);
        char text[DEV_LOSS_TEXT_SIZE] = "xxxxxxx";
        EXPECT_EQ(dev_getLossOfDmxStr(0x40, text), c.mode);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(dev_getLossOfDmxStr(0x40, nullptr), c.mode);
    }
}

TEST_F(Devices, VersionShownOnlyForMajorOneToThree)
{
    const struct {
        uint8_t ver[2];
        const char* text;  // nullptr: text left unchanged
    } cases[] = {{{1, 0}, "1.0"}, {{3, 7}, "3.7"}, {{2, 255}, "2.255"},
                 {{0, 5}, nullptr}, {{4, 0}, nullptr}, {{255, 1}, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.ver[0]) << "." << int(c.ver[1]));
        dev_setVer(0x50, c.ver);
        char text[DEV_VER_TEXT_SIZE + 1];
        // The buffer is one byte longer than DEV_VER_TEXT_SIZE and filled with '#'. This exposes a
        // write past the text size, and any write for a major outside 1 to 3.
        std::memset(text, '#', sizeof text);
        int n = dev_getVerStr(0x50, text);
        EXPECT_EQ(text[DEV_VER_TEXT_SIZE], '#');
        if (c.text) {
            EXPECT_STREQ(text, c.text);
            EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
        } else {
            EXPECT_EQ(std::string(text, DEV_VER_TEXT_SIZE), std::string(DEV_VER_TEXT_SIZE, '#'));
        }
    }
}

TEST(GetVerStr, FormatsCountedComponents)
{
    // Each case is a count followed by that many components. The text is each component followed
    // by a dot, then "; ". Only the third component may print as a letter, as 'B' and 0x41 do and
    // 0x40 does not.
    const struct {
        std::vector<uint8_t> data;
        const char* text;
    } cases[] = {
        {{0}, "; "},
        {{3, 1, 2, 'B'}, "1.2.B.; "},
        {{3, 1, 2, 0x40}, "1.2.64.; "},              // 0x40 is no letter
        {{4, 10, 0, 0x41, 200}, "10.0.A.200.; "},
        {{2, 'B', 0x41}, "66.65.; "},                 // only the third may be a letter
        {{2, 255, 255}, "255.255.; "},                // fills the whole buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int size = dev_verListTextSize(c.data[0]);
        // The buffer holds exactly the size dev_verListTextSize gives for the count, plus a '#'
        // guard byte that must survive.
        std::vector<char> text(size + 1, '#');
        EXPECT_EQ(getVerStr(text.data(), c.data.data()), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(text.data(), c.text);
        EXPECT_EQ(text[size], '#');
    }
}

TEST_F(Devices, DaliAnswersStoreEntryAndPrintIt)
{
    // Index 5, short address 0x12, long address bytes 0x56 0x34 0x12 read little-endian as
    // 0x123456. The printout shows the UID in hex, then the short address, the long address and
    // the raw bytes.
    const uint8_t entry[] = {5, 0x12, 0x56, 0x34, 0x12};
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(dev_setDaliDev(0xABC, entry), 0); }),
              "ABC DALI dev:12 - 123456 - 56 34 12\n");
    // Parameters for the same entry. The last byte 0xA3 prints as fade time 10 and rate 3, its
    // high and low nibbles, and the header reuses the short address 0x12 stored above.
    const uint8_t param[] = {5, 1, 254, 2, 200, 100, 0xA3};
    EXPECT_EQ(printedBy([&] { EXPECT_EQ(dev_setDaliParam(0xABC, param), 0); }),
              "ABC DALI dev 12\n Phys 1, Lmax 254, Lmin 2, Lpwron 200, Lfail 100, fade time/rate 10/3\n");

    const dev_record* r = getDevUID(0xABC);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->dali[5].shortAddr, 0x12);
    EXPECT_EQ(r->dali[5].longAddr, 0x123456u);
    EXPECT_TRUE(r->dali[5].param == (dali_param{1, 254, 2, 200, 100, 0xA3}));
    EXPECT_TRUE(r->dali[4] == dali_entry{});

    // Index 63 is the last entry that is stored: bytes 1, 2, 3 give long address 0x030201.
    const uint8_t last[] = {63, 0x3F, 1, 2, 3};
    printedBy([&] { dev_setDaliDev(0xABC, last); });
    EXPECT_EQ(r->dali[63].shortAddr, 0x3F);
    EXPECT_EQ(r->dali[63].longAddr, 0x030201u);
}

TEST_F(Devices, DaliEntryBeyondListIsIgnored)
{
    addDevUID(0xABC);
    const std::vector<dev_record> before = snapshot();
    // Indices from 64 up lie past the 64-entry list. For a known and an unknown UID alike, both
    // setters return 0, print nothing and leave the table as it was, so no record is entered for
    // 0xDEF.
    for (uint8_t n : {64, 200, 255}) {
        const uint8_t bytes[] = {n, 0x12, 0x56, 0x34, 0x12, 0x78, 0x9A};
        for (uint32_t uid : {0xABCu, 0xDEFu}) {
            for (Setter set : {dev_setDaliDev, dev_setDaliParam}) {
                SCOPED_TRACE(testing::Message() << "index " << int(n) << " uid " << std::hex << uid);
                int result = -1;
                EXPECT_EQ(printedBy([&] { result = set(uid, bytes); }), "");
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(snapshot() == before);
            }
        }
    }
}

}  // namespace
