// What kind of device a UID names. The registry record has no such field: a
// device is a DMX-to-DALI converter when a setup answer of it carried an item
// that only converters report (its DALI count or its patch), a shutter when
// its setup answers carried neither, and unknown before any setup answer of it
// was heard. The note is taken as the answers arrive, on whichever thread
// polls the cable, and kept for the life of the process.
#pragma once

#include <cstdint>

enum class DeviceKind { Unknown, Shutter, Converter };

// Puts the note-taker in the setup answers' way (the setup parser still
// stores every answer as before). Idempotent.
void kind_watchSetupAnswers();
DeviceKind kind_of(uint32_t uid);
// "shutter", "converter" or "unknown".
const char* kind_name(DeviceKind kind);
// Notes one setup item tag of a device's answer (the note-taker's step; also
// for tests).
void kind_noteItem(uint32_t uid, uint8_t tag);
