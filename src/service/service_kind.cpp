/*
 * Keeps a note of each UID's device kind, taken from the item tags of setup answers as they are
 * parsed. kind_watchSetupAnswers installs noteThenParse as the setup route's parser. That parser
 * passes every item tag to kind_noteItem and then runs the usual setup parse. The map is guarded
 * by a mutex because notes are taken on the thread polling the cable while kind_of may read from
 * another.
 */
#include "service/service_kind.h"

#include <map>
#include <mutex>

#include "devices/app_setup.h"
#include "protocol/packet_parser.h"

static std::mutex kindsLock;
static std::map<uint32_t, DeviceKind> kinds;

void kind_noteItem(uint32_t uid, uint8_t tag)
{
    const bool converterItem = tag == SETUP_TAG_DALI_COUNT || tag == SETUP_TAG_PATCH;
    std::lock_guard<std::mutex> hold(kindsLock);
    // operator[] creates an Unknown entry for a UID seen for the first time, so its first
    // non-converter tag turns it into Shutter.
    DeviceKind& kind = kinds[uid];
    // A converter tag overrides any earlier note, and a converter is never turned back into a
    // shutter by later tags.
    if (converterItem) {
        kind = DeviceKind::Converter;
    } else if (kind == DeviceKind::Unknown) {
        kind = DeviceKind::Shutter;
    }
}

static void noteTag(uint32_t src, uint8_t tag, void*)
{
    kind_noteItem(src, tag);
}

static void noteThenParse(Packet* packet)
{
    app_setup_items(packet, noteTag, nullptr);
    app_setup_parse(packet);
}

void kind_watchSetupAnswers()
{
    packet_setParser(ROUTE_SETUP, noteThenParse);
}

DeviceKind kind_of(uint32_t uid)
{
    std::lock_guard<std::mutex> hold(kindsLock);
    auto it = kinds.find(uid);
    return it == kinds.end() ? DeviceKind::Unknown : it->second;
}

const char* kind_name(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Shutter: return "shutter";
    case DeviceKind::Converter: return "converter";
    default: return "unknown";
    }
}
