// Every answer parse function on packets of exact size (the bytes past the
// packet are poisoned, so reading them is a finding), against a registry
// that is empty, partly filled or full. A parse function may write only the
// record of the device that answered: no other record changes, no free
// record gains data, and an answer from UID 0 or from the controller's own
// address changes nothing.
//
// Input: byte 0 chooses how the registry is filled before the call; the
// rest is the packet (its length byte is made to match what follows the
// header; a short input is padded to a whole header).
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dali/app_dali.h"
#include "devices/app_discovery.h"
#include "devices/app_genUID.h"
#include "devices/app_identify.h"
#include "devices/app_setup.h"
#include "devices/devices.h"
#include "protocol/packet_parser.h"

namespace {

const PacketParser parsers[] = {app_setup_parse, app_discovery_parse, app_identify_parse, app_genUid_parse,
                                 app_dali_parse};

// 0: empty; 1: full; 2: five devices (UIDs 0x100..0x104, which an answer may
// name); 3: the same with a free record between used ones.
void fillRegistry(uint8_t how)
{
    dev_removeAll();
    const int used = how % 4 == 1 ? DEV_TABLE_SIZE : how % 4 == 0 ? 0 : 5;
    for (int i = 0; i < used; ++i) {
        dev[i].uid = 0x100u + static_cast<uint32_t>(i);
        dev[i].addr = static_cast<uint16_t>(i + 1);
    }
    if (how % 4 == 3) {
        dev[2] = dev_record{};
    }
}

// Byte-wise: the registry writes fields only, so the padding between them
// stays as the clear left it (the field-wise comparison is slow under the
// fuzzer's comparison tracing).
bool same(const dev_record& a, const dev_record& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// True when no record but the sender's changed and no free record holds data.
bool onlySenderChanged(const dev_record* before, uint32_t src)
{
    static const dev_record free{};
    for (int i = 0; i < DEV_TABLE_SIZE; ++i) {
        const bool mayChange = src != DEV_FREE_UID && src != UID_ALL && dev[i].uid == src;
        if ((!mayChange && !same(dev[i], before[i])) || (dev[i].uid == DEV_FREE_UID && !same(dev[i], free))) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parse functions print a line for each answer they look at.
    if (!std::freopen("/dev/null", "w", stdout)) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const size_t length = std::min<size_t>(std::max<size_t>(size - 1, PACKET_HEADER_SIZE), PACKET_MAX_SIZE);
    Packet* p = new Packet{};
    std::memcpy(p->bytes, data + 1, std::min(size - 1, length));
    p->bytes[PKT_LEN] = static_cast<uint8_t>(length - PACKET_HEADER_SIZE);
    ASAN_POISON_MEMORY_REGION(p->bytes + length, sizeof(Packet) - length);

    const uint32_t src = p->src();
    fillRegistry(data[0]);
    static dev_record before[DEV_TABLE_SIZE];  // static: no fresh pages for every run
    std::memcpy(before, dev, sizeof dev);
    for (PacketParser parse : parsers) {
        parse(p);
    }
    if (!onlySenderChanged(before, src)) {
        std::abort();
    }
    ASAN_UNPOISON_MEMORY_REGION(p->bytes + length, sizeof(Packet) - length);
    delete p;
    return 0;
}
