// The device registry: one fixed table of device records keyed by the
// device's 32-bit UID, filled by discovery and by the answer parsers of the
// device commands, read by the dialogs. UID 0 marks a free record. Records
// are never sorted or moved; a new record takes the lowest free slot.
//
// UID 0 names no device: it is refused by every operation (no record is
// looked up, entered or written for it, as when the table is full).
//
// Find-or-create: every field operation (dev_get..., dev_set...) works on the
// record with the given UID, entering the UID into the first free record when
// it is not yet in the table. With the table full and the UID unknown nothing
// is stored and nothing is printed.
//
// Threads: the discovery job fills the table on its worker while a window
// may read it. Every operation below takes the table's lock for its whole
// work, so no reader sees a record half written. A pointer from getDevUID (or
// the table `dev` itself) is for the thread that runs the device commands,
// while no background job runs; a window that reads while a job may run
// copies records out with dev_copyRecord or dev_snapshot.
#pragma once

#include <cstdint>

constexpr int DEV_TABLE_SIZE = 200;
constexpr uint32_t DEV_FREE_UID = 0;  // the uid of a free record
constexpr int DEV_DALI_ENTRIES = 64;
constexpr int DEV_PATCH_SIZE = 64;  // one DMX address per DALI short address

// Buffer sizes (with the terminating NUL) the text getters need.
constexpr int DEV_LOSS_TEXT_SIZE = 8;  // longest lossOfDmx text, "to 100%"
constexpr int DEV_VER_TEXT_SIZE = 6;   // "%d.%d" of a major 1..3, minor 0..255
// getVerStr of `components` version components: "%d." at most four
// characters each, then "; " and the NUL.
constexpr int dev_verListTextSize(int components) { return 4 * components + 3; }

// The six DALI parameter bytes of one DALI device.
struct dali_param {
    uint8_t physMin;       // physical minimum level (read only)
    uint8_t levelMax;
    uint8_t levelMin;
    uint8_t levelPowerOn;
    uint8_t levelFail;     // system failure level
    uint8_t fade;          // fade time code (high nibble), fade rate code (low nibble)

    bool operator==(const dali_param&) const = default;
};

// One entry of a converter's DALI list.
struct dali_entry {
    uint8_t shortAddr;
    uint32_t longAddr;  // 24 significant bits
    dali_param param;

    bool operator==(const dali_entry&) const = default;
};

// The setup items a device's answer may carry, one bit each (dev_record's
// `reported`).
enum DevSetupItem : uint16_t {
    DEV_ITEM_ADDR = 1 << 0,
    DEV_ITEM_LOSS = 1 << 1,
    DEV_ITEM_DISPLAY = 1 << 2,
    DEV_ITEM_LIMIT = 1 << 3,
    DEV_ITEM_PATCH_EN = 1 << 4,
    DEV_ITEM_DALI_COUNT = 1 << 5,
    DEV_ITEM_PATCH = 1 << 6,
    DEV_ITEM_VERSION = 1 << 7,
};
// The items a setup write can carry.
constexpr uint16_t DEV_ITEMS_WRITABLE = DEV_ITEM_ADDR | DEV_ITEM_LOSS | DEV_ITEM_DISPLAY | DEV_ITEM_LIMIT |
                                        DEV_ITEM_PATCH_EN;

struct dev_record {
    uint32_t uid;  // 0: free record
    uint16_t addr;  // DMX start address
    uint8_t lossMode;  // low two bits index lossOfDmx
    uint8_t display[2];  // opaque, in the order the device sends them
    uint8_t limit[2];    // opaque, in the order the device sends them
    uint8_t daliCount;
    dali_entry dali[DEV_DALI_ENTRIES];
    uint8_t patchEn;
    int16_t dmxPatch[DEV_PATCH_SIZE];  // element i: DMX address of short address i
    uint8_t ver[2];  // major, minor
    // DevSetupItem bits: the items the device's last setup answer carried.
    // A field whose bit is clear holds what an earlier answer said, or 0.
    uint16_t reported;

    bool operator==(const dev_record&) const = default;
};

extern dev_record dev[DEV_TABLE_SIZE];

// Texts of the loss-of-DMX behaviour, indexed by the low two bits of lossMode.
extern const char* const lossOfDmx[4];

// Table operations.

// Stores uid in the first free record (even when uid is already present);
// returns its index, or -1 when no record is free or uid is 0.
int addDevUID(uint32_t uid);
// The first record with this uid, or nullptr (always for uid 0). Never
// creates a record.
dev_record* getDevUID(uint32_t uid);
// Index of the record with this uid, entering it when absent; -1 when absent
// and the table is full, or for uid 0.
int findDevUID(uint32_t uid);
// Copies the record of uid into out; false (out untouched) when the table has
// no record of uid. Never creates a record; uid 0 names none.
bool dev_copyRecord(uint32_t uid, dev_record* out);
// Copies the records in use, from the first up to the first free one (records
// are never freed one by one, so these are all of them), into out; at most
// max. Returns how many were copied. One consistent picture of the table.
int dev_snapshot(dev_record* out, int max);
// The same for the UIDs alone.
int dev_uids(uint32_t* out, int max);
// Frees every record. Returns 0.
int dev_removeAll();
// Clears every field but uid of every record. Returns 0.
int dev_removeAllSetup();

// Getters (find-or-create).

// addr of the device; -1 when the table has no room for it.
int dev_getAddr(uint32_t uid);
// Returns lossMode; when text is not null, also copies the lossOfDmx text of
// its low two bits into text (DEV_LOSS_TEXT_SIZE bytes). -1 when the table has
// no room for the device.
int dev_getLossOfDmxStr(uint32_t uid, char* text);
// When the major version is 1, 2 or 3 writes "major.minor" into text
// (DEV_VER_TEXT_SIZE bytes) and returns its length; otherwise leaves text
// unchanged and returns 0.
int dev_getVerStr(uint32_t uid, char* text);

// Setters (find-or-create): each reads its fixed number of bytes and returns 0.

int dev_setAddr(uint32_t uid, const uint8_t* bytes);        // b0 + 256 * b1
int dev_setLossOfDmx(uint32_t uid, const uint8_t* bytes);   // b0
int dev_setDisplay(uint32_t uid, const uint8_t* bytes);     // b0, b1
int dev_setLimit(uint32_t uid, const uint8_t* bytes);       // b0, b1
int dev_setPatchEn(uint32_t uid, const uint8_t* bytes);     // b0
int dev_setPatchAddr(uint32_t uid, const uint8_t* bytes);   // 64 little-endian pairs
int dev_setDaliCount(uint32_t uid, const uint8_t* bytes);   // b0
// Entry n, short address s, long address L M H; prints one line. An entry
// index n of 64 or more has no place in the record: the answer is ignored
// (no record is created, nothing is stored or printed).
int dev_setDaliDev(uint32_t uid, const uint8_t* bytes);
// Entry n, then the six dali_param bytes; prints two lines. An entry index of
// 64 or more is ignored as in dev_setDaliDev.
int dev_setDaliParam(uint32_t uid, const uint8_t* bytes);
int dev_setVer(uint32_t uid, const uint8_t* bytes);         // major, minor
// The DevSetupItem bits of the items a setup answer carried (replacing those
// of the answer before).
int dev_setReported(uint32_t uid, uint16_t items);

// Formats a counted version: data[0] is the number of components N, data[1]
// to data[N] the components. Each component is written "%d." except a third
// component above 0x40, written "%c." (a letter); then "; ". text must hold
// dev_verListTextSize(N) bytes. Returns the length of the text.
int getVerStr(char* text, const uint8_t* data);
