// The DALI side of a DMX-to-DALI converter: the requests that search and
// randomize its DALI bus, list its DALI devices, give one a new short address
// and read or write their parameters, and the parser that stores what the
// converter answers in its device record.
//
// A DALI request is an application packet (3, 0x30), then a count (1 + the
// number of arguments), the DALI operation and its arguments:
//   1                    randomize the long addresses; any answer acknowledges
//   2                    search the DALI bus; any answer acknowledges
//   3                    status; answer: status (0 idle), entry count
//   4 I                  read entry I; answer: I, short, long low, middle, high
//   4 I S                entry I takes short address S; any answer acknowledges
//   5 I X                start reading entry I's parameters; acknowledged
//   5                    fetch the parameters read last; answer: I, then the
//                        six bytes of dali_param
//   6 I max min on fail fade   write parameters (I = 254: every DALI device
//                        of the converter); acknowledged
//
// Every operation is synchronous and runs on the caller's thread (the GUI
// thread): it returns when the answer came or its tries are spent, or at the
// first cable fault (cable_lost), which ends every loop below at once. The
// converter is named by its UID; UID_ALL sends to every converter and listens
// for nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "devices/devices.h"
#include "protocol/packet_structures.h"

constexpr uint8_t APP_DALI = 0x30;

constexpr uint8_t DALI_OP_RANDOMIZE = 1;
constexpr uint8_t DALI_OP_SEARCH = 2;
constexpr uint8_t DALI_OP_STATUS = 3;
constexpr uint8_t DALI_OP_ENTRY = 4;
constexpr uint8_t DALI_OP_PARAM = 5;
constexpr uint8_t DALI_OP_SET_PARAM = 6;

// Status requests made while waiting for a busy converter, and the pause after
// each busy answer (also made before a parameter write to every converter).
constexpr int DALI_IDLE_PASSES = 20;
constexpr int DALI_BUSY_PAUSE_MS = 2000;
// The entry index of a parameter write that reaches every DALI device of the
// converter.
constexpr uint8_t DALI_ENTRY_ALL = 254;
// Converters whose firmware version (major * 256 + minor) is above this one
// can report DALI parameters.
constexpr int DALI_PARAM_VERSION = 103;

// Status from the last status answer: 0 idle, anything else busy; -1 before
// every request.
extern std::atomic<int32_t> dali_status;
// UID of the converter whose DALI answer came last; 0 before every request.
extern std::atomic<uint32_t> dali_rec;

// The number of DALI list entries of a record that the program can hold and
// show: its daliCount, but no more than the DEV_DALI_ENTRIES of a record.
int dali_entries(const dev_record* record);

// Sends a built DALI request on the open cable and waits for the converter's
// answer: up to five sends, each followed by 15 polls 15 ms apart. 1 when uid
// answered, -1 when not; with UID_ALL five sends back to back and 1.
int app_dali_send_packet(Packet* packet, uint32_t uid);
// One status request (operation 3): 1 answered (or UID_ALL), -1 not.
int app_dali_read_status(uint32_t uid);
// Asks for the status up to DALI_IDLE_PASSES times, pausing DALI_BUSY_PAUSE_MS
// after each busy answer: 0 as soon as the converter is idle, else the last
// status (-1 when the last request went unanswered).
int app_dali_waitForDaliDone(uint32_t uid);
// Randomize (randomize != 0) or search the DALI bus: 1 answered, -1 not.
int app_dali_search(uint32_t uid, uint8_t randomize);

// The commands below first wait for the converter to be idle, and send their
// request whatever the wait ended with, but for a lost cable (then -1).

// Reads every entry's short and long address, entry by entry from 0 while
// below dali_entries of the record: the result of the last entry's request,
// or 0 when the converter has no entries (or no record).
int app_dali_read(uint32_t uid);
// Entry `index` takes short address `shortAddr`: 1 / -1.
int app_dali_setShort(uint32_t uid, uint8_t shortAddr, uint8_t index);
// Starts the reading of entry `index`'s parameters (operation 5 with the
// arguments index, arg): 1 / -1.
int app_dali_readParam_cmd(uint32_t uid, uint8_t arg, uint8_t index);
// Fetches the parameters read last: 1 / -1.
int app_dali_readParam(uint32_t uid);
// Writes levelMax, levelMin, levelPowerOn, levelFail and fade of param to
// entry `index` (DALI_ENTRY_ALL: every DALI device of the converter); physMin
// is not sent. To UID_ALL it pauses DALI_BUSY_PAUSE_MS instead of waiting.
int app_dali_setParam(uint32_t uid, uint8_t index, const dali_param* param);

// Whether the converter's firmware version is above DALI_PARAM_VERSION, so
// that it reports its lamps' parameters.
bool dali_reportsParams(const dev_record* record);
// Reads a converter's DALI list: the addresses of every entry and, when its
// firmware version is above DALI_PARAM_VERSION, every entry's parameters.
void read_dali_from_dev(uint32_t uid);

// Answer parser (command 3, application 0x30): notes the sender in dali_rec
// and stores the status, entry count, entry or parameters it carries. It
// reads no byte beyond the answer's payload.
void app_dali_parse(Packet* packet);

// The DALI request of an operation with its arguments (count + 1 payload
// bytes after the application code).
void app_dali_build(Packet* p, uint32_t uid, uint8_t operation, const uint8_t* args, int count);
