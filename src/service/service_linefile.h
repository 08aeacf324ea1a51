// A line's configuration as the service program keeps it in a file: per
// device its setup items, and for a converter its patch and its DALI lamps
// (short and long address, parameters). save writes it, check compares the
// line with it, restore writes it back; the conflict checks judge it.
//
// The file is one JSON object: "format" "obscuron-service line", "version"
// LINE_FILE_VERSION, and "devices", one object per device keyed by its UID
// ("%08X"). A device holds "kind" (shutter or converter), "firmware" (as
// read; never written back), "addr", "loss", "display" [A, B], "limit"
// [A, B], and a converter also "patchEnable", "patch" (64 DMX addresses, 0
// where a short address is not patched) and "lamps", the list in the
// converter's order: "entry" (its place, from 0), "short" (255: none),
// "long" (6 hexadecimal digits) and, when the converter reports them,
// "physMin", "max", "min", "on", "fail", "fadeTime", "fadeRate". Every item
// but "kind" may be left out: it is then neither compared nor written.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "service/service_kind.h"

constexpr int LINE_FILE_VERSION = 1;
inline constexpr const char* LINE_FILE_FORMAT = "obscuron-service line";
// The short address of a lamp that has none.
constexpr int LAMP_NO_SHORT = 255;

struct LineLamp {
    int shortAddr = LAMP_NO_SHORT;
    uint32_t longAddr = 0;               // 24 bits
    std::optional<dali_param> param;     // physMin 0: not known

    bool operator==(const LineLamp&) const = default;
};

struct LineDevice {
    uint32_t uid = 0;
    DeviceKind kind = DeviceKind::Unknown;
    std::string firmware;
    std::optional<int> addr, loss, patchEnable;
    std::optional<std::array<int, 2>> display, limit;
    std::optional<std::array<int, DEV_PATCH_SIZE>> patch;
    std::optional<std::vector<LineLamp>> lamps;

    bool operator==(const LineDevice&) const = default;
};

// The devices, by UID.
using LineConfig = std::map<uint32_t, LineDevice>;

// What the registry holds of a device: its setup items, and for a converter
// its patch and, when lamps, its lamp list (with the parameters when params).
LineDevice linefile_ofRecord(const dev_record& record, DeviceKind kind, bool lamps, bool params);
// The lamp of a list entry.
LineLamp linefile_lamp(const dali_entry& entry, bool params);

// The file's text (JSON, two spaces of indent, ended by a newline).
std::string linefile_text(const LineConfig& line);
// Reads the text; false with the reason in error ("device 0C0A0001: addr 600
// is not a number from 0 to 512").
bool linefile_parse(const std::string& text, LineConfig& line, std::string& error);
// Reads the file; the error names it.
bool linefile_read(const std::string& path, LineConfig& line, std::string& error);
// Whether the file can be written, found out without touching an existing
// one (a "PATH.part" beside it is made and removed).
bool linefile_canWrite(const std::string& path, std::string& error);
// Writes the file whole or not at all: into "PATH.part", then renamed.
bool linefile_write(const std::string& path, const LineConfig& line, std::string& error);

// A lamp as the file and the JSON output give it: "entry", "short", "long",
// then the parameters when known.
nlohmann::ordered_json linefile_lampJson(const LineLamp& lamp, int entry);
// "%06X" of a long address.
std::string linefile_longText(uint32_t longAddr);
