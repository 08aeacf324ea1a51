// The cable library layer: the calls through which the port driver reaches a
// USB-to-DMX512 cable. One flat API; every call returns an FT_STATUS, FT_OK on
// success. The backend behind it is chosen by the environment variable
// OBSCURON_CABLE: "usb" (default) drives real cables, "sim" the simulated line.
#pragma once

#include <cstdint>

typedef void* FT_HANDLE;
typedef uint32_t FT_STATUS;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_OTHER_ERROR = 18,
};

// Flags of FT_ListDevices and FT_OpenEx.
constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr uint32_t FT_LIST_ALL = 0x20000000;
// Line characteristics.
constexpr uint8_t FT_BITS_8 = 8;
constexpr uint8_t FT_STOP_BITS_2 = 2;
constexpr uint8_t FT_PARITY_NONE = 0;

// Longest serial number text, with its terminating NUL, that FT_ListDevices
// writes into one buffer of the caller's list.
constexpr int FT_SERIAL_BUFFER = 64;

// With FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER: list is a null-terminated array
// of char buffers of FT_SERIAL_BUFFER bytes; one serial number is copied into
// each, in order, and *count (a uint32_t) is set to the number of cables.
FT_STATUS FT_ListDevices(void* list, void* count, uint32_t flags);
// Opens the cable whose serial number is the text at arg (FT_OPEN_BY_SERIAL_NUMBER).
FT_STATUS FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
// Purges both queues and returns the line to its idle state.
FT_STATUS FT_ResetDevice(FT_HANDLE handle);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs);
// Applies to the bytes written after it.
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, uint32_t baud);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits, uint8_t parity);
// Queues count bytes for sending; *written is the number taken.
FT_STATUS FT_Write(FT_HANDLE handle, const void* bytes, uint32_t count, uint32_t* written);
// Reads up to count received bytes, waiting at most the read time-out.
FT_STATUS FT_Read(FT_HANDLE handle, void* bytes, uint32_t count, uint32_t* got);
// *rxBytes: received bytes waiting to be read; *txBytes: bytes not yet sent
// (0 only when the last stop bit has left the wire); *event: always 0.
FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes, uint32_t* event);
FT_STATUS FT_GetLibraryVersion(uint32_t* version);
// Lists the cables and keeps their details for FT_GetDeviceInfoDetail.
FT_STATUS FT_CreateDeviceInfoList(uint32_t* count);
// The details of cable `index` of the last FT_CreateDeviceInfoList.
// serial: at least 16 bytes; description: at least 64 bytes.
FT_STATUS FT_GetDeviceInfoDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                 uint32_t* locId, char* serial, char* description, FT_HANDLE* handle);
