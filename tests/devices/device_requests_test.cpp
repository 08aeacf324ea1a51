// The send-and-await loop the device commands share, seen on the line: what
// each command sends, how often, how long it listens, and what counts as its
// answer.
#include <functional>

#include "devices/app_discovery.h"
#include "devices/app_genUID.h"
#include "devices/app_identify.h"
#include "devices/app_setup.h"
#include "device_line.h"
#include "driver/ftdi.h"

namespace {

using namespace device_line;

constexpr uint32_t UID = 0x12345678;
constexpr uint32_t NEW_UID = 0x344F70E4;

// Opens the cable itself before building and sending the mute request. The table loops free the
// cable after each row.
int muteOnOpenCable(uint32_t uid)
{
    cable_open();
    Packet p;
    app_discovery_buildMute(&p, uid);
    return app_discovery_send_mute_packet(&p, uid);
}

// The patch request sendPatch is expected to produce: tag 6 of length 128, with each of the 64
// entries of 1 sent as the little-endian pair {1, 0}.
std::vector<uint8_t> patchPayload()
{
    std::vector<uint8_t> payload = {1, 6, 128};
    for (int i = 0; i < 64; ++i) {
        payload.insert(payload.end(), {1, 0});
    }
    return payload;
}

int sendSetup()
{
    // The values go out as address 513 = 0x0201 as bytes {1, 2}, loss mode 1, display {3, 4},
    // limit {5, 6} and patch enable 1. This gives tags 14, 13, 2, 5 and 7, in that order, in the
    // rows below.
    const setup_values v = {513, 1, 3, 4, 5, 6, 1};
    return app_setup_send(UID, &v);
}

// The values above, only the items of `items`.
std::function<int()> sendSetupItems(uint16_t items)
{
    // Whatever order the mask bits come in, the items keep the order of the full write, as the
    // display and patch-enable row shows.
    return [items] {
        const setup_values v = {513, 1, 3, 4, 5, 6, 1};
        return app_setup_sendItems(UID, &v, items);
    };
}

int sendPatch()
{
    int16_t patch[SETUP_PATCH_ENTRIES];
    std::fill(std::begin(patch), std::end(patch), int16_t{1});
    return app_setup_dali_send_patch(UID, patch);
}

struct Unanswered {
    const char* name;
    std::function<int()> run;
    std::vector<uint8_t> frame;  // the request, sent five times
    int result;
    std::string printed;
};

const std::vector<uint8_t> identifyFrame = {0x91, 0x5E, 0x3C, 0xFD, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0x00, 0x00, 0x00, 0x00, 0x34, 0x08, 0x05, 0x03, 0x20, 0x02, 0x98, 0x3A};

// Each row runs with no device on the line, so every request goes unanswered. Most return -1,
// while the UID assignment returns 0 and prints its countdown of repeats from 4 to 0.
const Unanswered unanswered[] = {
    {"setup read", [] { return app_setup_read(UID); }, request(UID, {1}), -1, ""},
    // The cleared answer record reads 0: no answer must not pass for one from UID 0.
    {"setup read to UID 0", [] { return app_setup_read(0); }, request(0, {1}), -1, ""},
    {"setup read to all", [] { return app_setup_read(UID_ALL); }, request(UID_ALL, {1}), -1, ""},
    {"setup write", sendSetup, request(UID, {1, 14, 2, 1, 2, 13, 1, 1, 2, 2, 3, 4, 5, 2, 5, 6, 7, 1, 1}), -1,
     "\n\npatch = 1\n\n"},
    {"setup write of the address alone", sendSetupItems(DEV_ITEM_ADDR), request(UID, {1, 14, 2, 1, 2}), -1, ""},
    {"setup write of display and patch enable", sendSetupItems(DEV_ITEM_PATCH_EN | DEV_ITEM_DISPLAY),
     request(UID, {1, 2, 2, 3, 4, 7, 1, 1}), -1, ""},
    // The version and the patch are no items of this write.
    {"setup write of every item", sendSetupItems(0xFFFF),
     request(UID, {1, 14, 2, 1, 2, 13, 1, 1, 2, 2, 3, 4, 5, 2, 5, 6, 7, 1, 1}), -1, ""},
    {"patch write", sendPatch, request(UID, patchPayload()), -1, ""},
    {"identify", [] { return app_identify_send(UID); }, identifyFrame, -1, ""},
    {"UID assignment", [] { return app_genUid(UID, NEW_UID); }, request(UID, {3, 0x10, 4, 0xE4, 0x70, 0x4F, 0x34}), 0,
     "UID repeat = 4\nUID repeat = 3\nUID repeat = 2\nUID repeat = 1\nUID repeat = 0\n"},
    {"mute", [] { return muteOnOpenCable(UID); }, request(UID, {2, 0}), -1, ""},
};

class DeviceRequests : public LineTest {};

TEST_F(DeviceRequests, UnansweredRequestIsSentFiveTimesEachFollowedByFifteenPolls)
{
    for (const Unanswered& row : unanswered) {
        SCOPED_TRACE(row.name);
        describe("");
        EXPECT_EQ(quietly(row.run), row.result);
        EXPECT_EQ(printed(), row.printed);
        const auto sent = packets();
        ASSERT_EQ(sent.size(), 5u);
        for (const auto& frame : sent) {
            EXPECT_EQ(frame, row.frame);
        }
        for (size_t i = 1; i < tap->frames.size(); ++i) {
            // Consecutive frames start at least 15 × 15 ms = 225 ms apart, the time spent
            // listening after each send.
            EXPECT_GE(tap->frames[i].start - tap->frames[i - 1].start, 15 * 15 * MS);
        }
        cable_free();
    }
}

TEST_F(DeviceRequests, ExchangesFreeTheCableWhateverTheOutcome)
{
    device({.uid = UID, .setupItems = {14, 2, 1, 0}});
    // The setup answer {14, 2, 1, 0} gives success on the first send, while the identify to 0x999
    // finds no device. Neither outcome leaves a cable open.
    EXPECT_EQ(quietly([] { return app_setup_read(UID); }), 1);
    EXPECT_EQ(getOpenDevice(), -1);
    EXPECT_EQ(quietly([] { return app_identify_send(0x999); }), -1);
    EXPECT_EQ(getOpenDevice(), -1);
}

struct Answered {
    const char* name;
    Plan plan;
    std::function<int()> run;
    int result;
    size_t sends;
};

// silentFirst makes the device let that many requests pass, so the sends counted are silentFirst +
// 1. An answer under another UID, or with code 0x10, is never accepted, so all five sends go out.
const Answered answered[] = {
    {"setup read, first send", {.uid = UID, .setupItems = {14, 2, 0x2C, 1}}, [] { return app_setup_read(UID); }, 1,
     1},
    {"setup read, third send", {.uid = UID, .silentFirst = 2}, [] { return app_setup_read(UID); }, 1, 3},
    {"setup write", {.uid = UID}, sendSetup, 1, 1},
    {"identify", {.uid = UID}, [] { return app_identify_send(UID); }, 1, 1},
    {"identify answered in another UID's name", {.uid = UID, .answersAs = 0x999},
     [] { return app_identify_send(UID); }, -1, 5},
    {"UID assignment, answer under the old UID", {.uid = UID}, [] { return app_genUid(UID, NEW_UID); }, 1, 1},
    {"UID assignment, answer under the new UID", {.uid = UID, .takesNewUid = true},
     [] { return app_genUid(UID, NEW_UID); }, 1, 1},
    {"UID assignment, answer 0x1F", {.uid = UID, .uidAnswerCode = 0x1F}, [] { return app_genUid(UID, NEW_UID); }, 1,
     1},
    // 0x10 is the request's own code: what a line echoing the request carries.
    {"UID assignment, answer 0x10", {.uid = UID, .uidAnswerCode = 0x10}, [] { return app_genUid(UID, NEW_UID); }, 0,
     5},
    {"mute, second send", {.uid = UID, .silentFirst = 1}, [] { return muteOnOpenCable(UID); }, 1, 2},
};

TEST_F(DeviceRequests, RequestEndsAtTheFirstAnswerFromTheDeviceAsked)
{
    for (const Answered& row : answered) {
        SCOPED_TRACE(row.name);
        describe("");
        device(row.plan);
        EXPECT_EQ(quietly(row.run), row.result);
        EXPECT_EQ(packets().size(), row.sends);
        cable_free();
    }
}

// An answer left over from an earlier assignment must not make a later one
// to a device that never answers look done.
TEST_F(DeviceRequests, EarlierAssignmentAnswerDoesNotAnswerTheNext)
{
    // takesNewUid makes the device answer under NEW_UID, so the first assignment succeeds after
    // one send. The second, to a UID no device has, must still go out five times and return 0.
    device({.uid = UID, .takesNewUid = true});
    ASSERT_EQ(quietly([] { return app_genUid(UID, NEW_UID); }), 1);
    EXPECT_EQ(quietly([] { return app_genUid(0x0BADCAFE, NEW_UID); }), 0);
    EXPECT_EQ(packets().size(), 1u + 5u);
}

TEST_F(DeviceRequests, AutogeneratedUidIsPrintedThenSent)
{
    device({.uid = UID});
    // A new UID of 0 makes app_genUid derive one from the clock, print it, and then send it.
    ASSERT_EQ(quietly([] { return app_genUid(UID, 0); }), 1);
    const auto sent = packets();
    ASSERT_EQ(sent.size(), 1u);
    const std::string out = printed();
    unsigned uid = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "AUTOGENERATED UID:\nNEW UID=%8X\n Y=%u\n M=%u\n D=%u\n h=%u\n m=%u\n s=%u", &uid,
                          &y, &mo, &d, &h, &mi, &s),
              7)
        << out;
    // Offset 22 is the 19-byte header plus the payload bytes 3, 0x10 and 4. The new UID starts
    // there in little-endian order.
    EXPECT_EQ(uid, get32(sent[0], 22));
    // Reassembles the printed fields into the packed layout. The printed seconds are the halved
    // value doubled, so they are always even.
    EXPECT_EQ(uid, y << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2);
    EXPECT_EQ(s % 2, 0u);
    EXPECT_EQ(out.substr(out.size() - 3), "\n\n\n") << out;
}

// On a line that brings the controller's own bytes back, the request heard
// back is no answer and names no device.
TEST_F(DeviceRequests, OwnRequestHeardBackIsNoAnswer)
{
    // With echo on, the line returns the controller's frames, which carry src 0xFFFFFFFF. Neither
    // the setup write nor the identify to UID_ALL may count its own echo, and no record for
    // UID_ALL may be entered.
    describe("echo on\n");
    EXPECT_EQ(quietly([] { return sendSetup(); }), -1);
    EXPECT_EQ(quietly([] { return app_identify_send(UID_ALL); }), -1);
    EXPECT_EQ(getDevUID(UID_ALL), nullptr);
}

}  // namespace
