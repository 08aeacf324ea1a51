/*
 * Holds the device table and every operation on it, each taking devLock for its whole run. The
 * unlocked helpers addUnlocked, getUnlocked and findUnlocked do the lookups. recordOf and
 * withRecord give the getters and setters their find-or-create behaviour, so reading or writing a
 * field of an unknown UID enters that UID into the first free record. The setters decode the raw
 * value bytes of a setup item into record fields, and the DALI setters address one entry of the
 * record's list by its index byte.
 */
#include "devices/devices.h"

#include <cstdio>
#include <mutex>

// Zero-initialised as a static, so every record starts free.
dev_record dev[DEV_TABLE_SIZE];

// Every operation holds this lock for its whole work on the table, so a
// reader on another thread never sees a record half written.
static std::mutex devLock;

using Guard = std::lock_guard<std::mutex>;

// The fourth text is empty, for a low-bit value of 3.
const char* const lossOfDmx[4] = {"HOLD", "to 0%", "to 100%", ""};

// The unlocked work of the table operations; the callers hold devLock.

static int addUnlocked(uint32_t uid)
{
    // UID 0 would be indistinguishable from a free record, so it is refused.
    if (uid == DEV_FREE_UID) {
        return -1;
    }
    // Takes the lowest free slot without checking whether uid is already present; findUnlocked
    // looks it up first.
    for (int i = 0; i < DEV_TABLE_SIZE; ++i) {
        if (dev[i].uid == DEV_FREE_UID) {
            dev[i].uid = uid;
            return i;
        }
    }
    return -1;
}

static dev_record* getUnlocked(uint32_t uid)
{
    if (uid == DEV_FREE_UID) {
        return nullptr;  // it would name a free record
    }
    for (dev_record& r : dev) {
        if (r.uid == uid) {
            return &r;
        }
    }
    return nullptr;
}

static int findUnlocked(uint32_t uid)
{
    dev_record* r = getUnlocked(uid);
    // When found, returns the index by pointer difference; otherwise a newly entered index, or -1.
    return r ? static_cast<int>(r - dev) : addUnlocked(uid);
}

// The record of uid, entered into the first free record when absent; nullptr
// when absent and the table is full.
static dev_record* recordOf(uint32_t uid)
{
    int i = findUnlocked(uid);
    return i < 0 ? nullptr : &dev[i];
}

// Entry n of the record of uid (find-or-create). An index past the record's
// list is refused before any record is created: nullptr, as with no room.
static dali_entry* daliEntryOf(uint32_t uid, uint8_t n)
{
    // Checked before recordOf, so an out-of-range index creates no record.
    if (n >= DEV_DALI_ENTRIES) {
        return nullptr;
    }
    dev_record* r = recordOf(uid);
    return r ? &r->dali[n] : nullptr;
}

// Low byte first: 0x2C, 0x01 gives 300.
static uint16_t le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

static void copyPair(uint8_t (&to)[2], const uint8_t* bytes)
{
    to[0] = bytes[0];
    to[1] = bytes[1];
}

// Applies write to the record of uid (find-or-create); with no room for the
// device nothing is written. The setters' result: always 0.
template <class Write>
static int withRecord(uint32_t uid, Write write)
{
    Guard g(devLock);
    // The lock is held through g for the whole find-or-create and write, since recordOf itself
    // takes no lock.
    if (dev_record* r = recordOf(uid)) {
        write(*r);
    }
    return 0;
}

int addDevUID(uint32_t uid)
{
    Guard g(devLock);
    return addUnlocked(uid);
}

dev_record* getDevUID(uint32_t uid)
{
    Guard g(devLock);
    return getUnlocked(uid);
}

int findDevUID(uint32_t uid)
{
    Guard g(devLock);
    return findUnlocked(uid);
}

bool dev_copyRecord(uint32_t uid, dev_record* out)
{
    Guard g(devLock);
    const dev_record* r = uid == 0 ? nullptr : getUnlocked(uid);
    if (r) {
        *out = *r;
    }
    return r != nullptr;
}

int dev_snapshot(dev_record* out, int max)
{
    Guard g(devLock);
    int n = 0;
    // Stops at the first free record. Records take the lowest free slot and are freed only all at
    // once, so the used records form a prefix of the table.
    for (; n < DEV_TABLE_SIZE && n < max && dev[n].uid != 0; ++n) {
        out[n] = dev[n];
    }
    return n;
}

int dev_uids(uint32_t* out, int max)
{
    Guard g(devLock);
    int n = 0;
    for (; n < DEV_TABLE_SIZE && n < max && dev[n].uid != 0; ++n) {
        out[n] = dev[n].uid;
    }
    return n;
}

int dev_removeAll()
{
    Guard g(devLock);
    for (dev_record& r : dev) {
        r = dev_record{};
    }
    return 0;
}

int dev_removeAllSetup()
{
    Guard g(devLock);
    for (dev_record& r : dev) {
        uint32_t uid = r.uid;
        // Resets the record to all zeros and then restores uid, so the device stays listed with no
        // setup.
        r = dev_record{};
        r.uid = uid;
    }
    return 0;
}

int dev_getAddr(uint32_t uid)
{
    Guard g(devLock);
    // A getter also enters an unknown uid, taking a free record.
    dev_record* r = recordOf(uid);
    return r ? r->addr : -1;
}

int dev_getLossOfDmxStr(uint32_t uid, char* text)
{
    Guard g(devLock);
    dev_record* r = recordOf(uid);
    if (!r) {
        return -1;
    }
    if (text) {
        // The & 3 keeps the index in 0..3: lossMode 6 prints "to 100%", and 6 is still returned.
        std::snprintf(text, DEV_LOSS_TEXT_SIZE, "%s", lossOfDmx[r->lossMode & 3]);
    }
    return r->lossMode;
}

int dev_getVerStr(uint32_t uid, char* text)
{
    Guard g(devLock);
    dev_record* r = recordOf(uid);
    // Any other major, including 0 from a device that never reported its version, yields no text.
    if (!r || r->ver[0] < 1 || r->ver[0] > 3) {
        return 0;
    }
    // E.g. ver {2, 10} writes "2.10" and returns 4.
    return std::snprintf(text, DEV_VER_TEXT_SIZE, "%d.%d", r->ver[0], r->ver[1]);
}

int dev_setAddr(uint32_t uid, const uint8_t* bytes)
{
    return withRecord(uid, [&](dev_record& r) { r.addr = le16(bytes); });
}

int dev_setLossOfDmx(uint32_t uid, const uint8_t* bytes)
{
    return withRecord(uid, [&](dev_record& r) { r.lossMode = bytes[0]; });
}

int dev_setDisplay(uint32_t uid, const uint8_t* bytes)
{
    return withRecord(uid, [&](dev_record& r) { copyPair(r.display, bytes); });
}

int dev_setLimit(uint32_t uid, const uint8_t* bytes)
{
    return withRecord(uid, [&](dev_record& r) { copyPair(r.limit, bytes); });
}

int dev_setPatchEn(uint32_t uid, const uint8_t* bytes)
{
    return withRecord(uid, [&](dev_record& r) { r.patchEn = bytes[0]; });
}

int dev_setPatchAddr(uint32_t uid, const uint8_t* bytes)
{
    return withRecord(uid, [&](dev_record& r) {
        for (int i = 0; i < DEV_PATCH_SIZE; ++i) {
            // Reads 128 bytes; a pair 0xFF 0xFF becomes -1.
            r.dmxPatch[i] = static_cast<int16_t>(le16(bytes + 2 * i));
        }
    });
}

int dev_setDaliCount(uint32_t uid, const uint8_t* bytes)
{
    return withRecord(uid, [&](dev_record& r) { r.daliCount = bytes[0]; });
}

int dev_setDaliDev(uint32_t uid, const uint8_t* bytes)
{
    Guard g(devLock);
    // bytes[0] is the entry index, checked against 64 before any record is created.
    dali_entry* entry = daliEntryOf(uid, bytes[0]);
    if (!entry) {
        return 0;
    }
    dali_entry& e = *entry;
    e.shortAddr = bytes[1];
    // The long address is little-endian in bytes 2..4: 0x12 0x34 0x56 gives 0x563412.
    e.longAddr = static_cast<uint32_t>(bytes[2]) | static_cast<uint32_t>(bytes[3]) << 8 |
                 static_cast<uint32_t>(bytes[4]) << 16;
    std::printf("%X DALI dev:%02X - %06X - %02X %02X %02X\n", static_cast<unsigned>(uid), e.shortAddr,
                static_cast<unsigned>(e.longAddr), bytes[2], bytes[3], bytes[4]);
    return 0;
}

int dev_setDaliParam(uint32_t uid, const uint8_t* bytes)
{
    Guard g(devLock);
    dali_entry* entry = daliEntryOf(uid, bytes[0]);
    if (!entry) {
        return 0;
    }
    dali_entry& e = *entry;
    const uint8_t* p = bytes + 1;
    // Overwrites all six parameters and keeps the entry's addresses.
    e.param = dali_param{p[0], p[1], p[2], p[3], p[4], p[5]};
    std::printf("%X DALI dev %02X\n Phys %d, Lmax %d, Lmin %d, Lpwron %d, Lfail %d, fade time/rate %d/%d\n",
                static_cast<unsigned>(uid), e.shortAddr, e.param.physMin, e.param.levelMax, e.param.levelMin,
                e.param.levelPowerOn, e.param.levelFail, e.param.fade >> 4, e.param.fade & 0x0F);
    return 0;
}

int dev_setVer(uint32_t uid, const uint8_t* bytes)
{
    return withRecord(uid, [&](dev_record& r) { copyPair(r.ver, bytes); });
}

int dev_setReported(uint32_t uid, uint16_t items)
{
    return withRecord(uid, [&](dev_record& r) { r.reported = items; });
}

int getVerStr(char* text, const uint8_t* data)
{
    const int count = data[0];
    // Four bytes per component cover "255.", and three more cover "; " and the NUL.
    const int size = dev_verListTextSize(count);
    int len = 0;
    // Cleared first, so that count 0 gives just "; ".
    text[0] = '\0';
    for (int i = 1; i <= count; ++i) {
        // Only the third component may be a letter: data {3, 1, 2, 0x41} gives "1.2.A.; ".
        const bool letter = i == 3 && data[i] > 0x40;
        len += std::snprintf(text + len, size - len, letter ? "%c." : "%d.", data[i]);
    }
    len += std::snprintf(text + len, size - len, "; ");
    return len;
}
