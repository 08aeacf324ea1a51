/*
 * Checks, row by row, which answers to the identify and UID-assignment requests set identify_rec
 * and uidAnswUID and what they print, then checks the UID packed from a local time and its printed
 * description. Both globals are zeroed and earlier output is drained before each answer row, so
 * each row sees only its own effects.
 */
#include "answer_feed.h"

namespace {

using namespace device_line;

constexpr uint32_t SRC = 0x00ABCDEF;

struct AppAnswer {
    const char* name;
    uint32_t src;
    std::vector<uint8_t> payload;
    uint32_t identify;  // identify_rec afterwards
    uint32_t assigned;  // uidAnswUID afterwards
    const char* printed;
};

// Code 0x20 with at least three bytes names the identify sender, and 0x11 to 0x1F name an assigned
// UID. Code 0x10, code 0x21, a two-byte payload and an answer from UID_ALL change neither global.
const AppAnswer appAnswers[] = {
    {"identify", SRC, {3, 0x20, 0}, SRC, 0, "app_identify_parse\n"},
    {"identify of another code", SRC, {3, 0x21, 0}, 0, 0, "app_identify_parse\n"},
    {"identify too short", SRC, {3, 0x20}, 0, 0, ""},
    {"identify heard back from the controller", UID_ALL, {3, 0x20, 2, 0x98, 0x3A}, 0, 0, ""},
    {"assignment 0x11", SRC, {3, 0x11, 0}, 0, SRC, ""},
    {"assignment 0x1F", SRC, {3, 0x1F, 0}, 0, SRC, ""},
    {"assignment 0x10 is the request's own code", SRC, {3, 0x10, 0}, 0, 0, ""},
    {"assignment too short", SRC, {3, 0x11}, 0, 0, ""},
};

class ApplicationAnswers : public AnswerTest {};

TEST_F(ApplicationAnswers, OnlyTheDevicesAnswerCodeNamesTheAnsweringUid)
{
    for (const AppAnswer& row : appAnswers) {
        SCOPED_TRACE(row.name);
        identify_rec = 0;
        uidAnswUID = 0;
        printed();
        feed(row.src, row.payload);
        EXPECT_EQ(identify_rec, row.identify);
        EXPECT_EQ(uidAnswUID, row.assigned);
        EXPECT_EQ(printed(), row.printed);
    }
}

std::tm localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

struct Made {
    std::tm when;
    uint32_t uid;
    const char* text;
};

// Packing traced for the first row: Y 26<<25, M 2<<21 (tm_mon, zero-based), D 15<<16, h 14<<11, m
// 7<<5 and seconds 9/2=4 add up to 0x344F70E4. The printed seconds are the halved value doubled,
// so 8. The 2128 row packs as 2000, so the year wraps every 128.
const Made madeUids[] = {
    {localTime(2026, 3, 15, 14, 7, 9), 0x344F70E4, "NEW UID=344F70E4\n Y=26\n M=2\n D=15\n h=14\n m=7\n s=8\n"},
    {localTime(2000, 1, 1, 0, 0, 1), 0x00010000, "NEW UID=00010000\n Y=0\n M=0\n D=1\n h=0\n m=0\n s=0\n"},
    {localTime(2063, 12, 31, 23, 59, 59), 0x7F7FBF7D,
     "NEW UID=7F7FBF7D\n Y=63\n M=11\n D=31\n h=23\n m=59\n s=58\n"},
    // From 2064 on bit 31 is set: no discovery finds such a UID.
    {localTime(2064, 1, 1, 0, 0, 0), 0x80010000, "NEW UID=80010000\n Y=64\n M=0\n D=1\n h=0\n m=0\n s=0\n"},
    {localTime(2128, 1, 1, 0, 0, 0), 0x00010000, "NEW UID=00010000\n Y=0\n M=0\n D=1\n h=0\n m=0\n s=0\n"},
};

TEST(NewUid, PacksLocalTimeAndDescribesIt)
{
    for (const Made& row : madeUids) {
        char text[UID_TEXT_SIZE];
        EXPECT_EQ(app_genNewUID(text, row.when), row.uid);
        EXPECT_STREQ(text, row.text);
        EXPECT_EQ(app_genNewUID(nullptr, row.when), row.uid);
    }
}

TEST(NewUid, SameTwoSecondStepGivesTheSameUid)
{
    // Seconds 8 and 9 share the halved value 4, while 10 gives 5, so the UID changes.
    const uint32_t even = app_genNewUID(nullptr, localTime(2026, 3, 15, 14, 7, 8));
    EXPECT_EQ(app_genNewUID(nullptr, localTime(2026, 3, 15, 14, 7, 9)), even);
    EXPECT_NE(app_genNewUID(nullptr, localTime(2026, 3, 15, 14, 7, 10)), even);
}

}  // namespace
