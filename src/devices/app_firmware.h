// Firmware update over the DMX line: a reboot frame sends the addressed
// device (or all) into its loader, then the image follows in 64-byte blocks,
// each block in its own CRC frame with its sequence number, each frame sent
// five times. The transfer is one-way; nothing is acknowledged.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Size of the image buffer: the largest image that can be sent.
constexpr int FW_IMAGE_CAPACITY = 131072;
// 0xFF while a transfer job runs, 0 otherwise.
extern std::atomic<int> thrTrans;
// Outcome of the last transfer job, set before thrTrans returns to 0: 0 when
// the whole image went out, -1 when the job refused the file or stopped.
extern std::atomic<int> fwJobResult;

// Starts a transfer job on a worker thread; does nothing when path is empty
// or a job runs. The reboot frame goes to DMX address `target` (0xFFFF: all).
void buttonSendAction(uint16_t target, const char* path);
// Waits until no transfer job runs (at once when none does).
void firmware_waitForJob();
// The job's choice by file name, on the caller's thread, without the pauses
// and without the window lock: the result of makeSendFile, or -1 for a
// refused name.
int makeProgramDevice(const char* path, uint16_t target);
// Reads the image and sends the reboot and data frames: 0 when every frame
// went out. -1 when the file holds no image that can be sent (unreadable,
// not a regular file, empty or too large: refused before the first reboot
// frame), the cable refused a frame or the job was asked to stop (the
// transfer stops there); the user has been told why through messageError,
// and which devices were left in their loader when a reboot frame had gone
// out. While the frames go out, the first Ctrl-C only warns (os_signal.h).
int makeSendFile(const char* path, uint16_t target);
// Tells the user that the firmware file at path cannot be used: "Firmware
// file PATH WHY.".
void firmware_reportUnreadable(const char* path, const std::string& why);
