/*
 * Holds the state of the one open cable in file-level variables: device is its index or -1,
 * ftHandle holds the library handles, and cBufLD holds the serial numbers from the last listing.
 * Opening lists the cables, opens one by its serial number and sets the DMX line parameters. Each
 * frame is written as a break sent at a lower baud rate, then the frame at 250000 baud, then a
 * wait until the transmit queue is empty. Most calls that use the cable return early while device
 * is -1.
 */
#include "driver/ftdi.h"

#include <cstdio>
#include <cstring>

#include "driver/timer.h"
#include "platform/ft_api.h"

static const uint32_t LIST_FLAGS = FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER;
static const uint32_t DMX_BAUD = 250000;
// At 15625 baud a bit lasts 64 us; a 0x00 byte keeps the start bit and eight data bits low, so 9 x
// 64 = 576 us.
static const uint32_t BREAK_BAUD = 15625;  // one 0x00 byte holds the line low for 576 us

static int device = -1;
static FT_HANDLE ftHandle[FTDI_MAX_CABLES];
static FT_STATUS ftStatus = FT_OK;
static uint32_t iNumDevs = 0;
// There is one spare row and one spare pointer, and listCables sets the last entry of pcBufLD to
// null.
static char cBufLD[FTDI_MAX_CABLES + 1][FT_SERIAL_BUFFER];
static char* pcBufLD[FTDI_MAX_CABLES + 1];

// Handle of the cable `device` names; null when the index has no slot.
static FT_HANDLE openHandle()
{
    return (device >= 0 && device < FTDI_MAX_CABLES) ? ftHandle[device] : nullptr;
}

uint32_t printLibVersion()
{
    uint32_t version = 0;
    ftStatus = FT_GetLibraryVersion(&version);
    if (ftStatus == FT_OK) {
        printf("Library version = 0x%x\n", version);
    }
    return version;
}

void printDeviceList()
{
    uint32_t count = 0;
    if (FT_CreateDeviceInfoList(&count) != FT_OK) {
        return;
    }
    printf("Number of devices is %ld\n", static_cast<long>(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t flags = 0, type = 0, id = 0, locId = 0;
        char serial[16] = {};
        char description[64] = {};
        FT_HANDLE handle = nullptr;
        // An entry whose detail cannot be read is skipped, and the others are still printed.
        if (FT_GetDeviceInfoDetail(i, &flags, &type, &id, &locId, serial, description, &handle) != FT_OK) {
            continue;
        }
        printf("Dev %i:\n", static_cast<int>(i));
        printf(" Flags=0x%lx\n", static_cast<unsigned long>(flags));
        printf(" Type=0x%lx\n", static_cast<unsigned long>(type));
        printf(" ID=0x%lx\n", static_cast<unsigned long>(id));
        printf(" LocId=0x%lx\n", static_cast<unsigned long>(locId));
        printf(" SerialNumber=%s\n", serial);
        printf(" Description=%s\n", description);
        printf(" ftHandle=0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
    }
}

// Fills cBufLD with one serial number per attached cable; false on failure.
static bool listCables()
{
    // Cleared before each listing, so no serial number from an earlier list stays behind a shorter
    // one.
    std::memset(cBufLD, 0, sizeof cBufLD);
    for (int i = 0; i < FTDI_MAX_CABLES; ++i) {
        pcBufLD[i] = cBufLD[i];
    }
    pcBufLD[FTDI_MAX_CABLES] = nullptr;
    ftStatus = FT_ListDevices(pcBufLD, &iNumDevs, LIST_FLAGS);
    if (ftStatus != FT_OK) {
        // Zeroed so that iNumDevs never keeps a count from an earlier listing.
        iNumDevs = 0;
        return false;
    }
    return true;
}

int readDevices()
{
    return listCables() ? static_cast<int>(iNumDevs) : 0;
}

namespace {
enum class Opened { Yes, ListingFailed, OpenFailed };
}  // namespace

// Lists the cables and opens cable `index` (clamped to the slots) with the
// line parameters set. Tells what failed.
static Opened openCable(int& index)
{
    if (!listCables()) {
        fprintf(stderr, "Error: FT_ListDevices(%d)\n", static_cast<int>(ftStatus));
        return Opened::ListingFailed;
    }
    // For example, 60 becomes 49 and -3 becomes 0.
    if (index > FTDI_MAX_CABLES - 1) {
        index = FTDI_MAX_CABLES - 1;
    }
    if (index < 0) {
        index = 0;  // a negative index has no slot; the first cable stands in
    }
    // device is set before the open is tried; openDevice sets it back to -1 when opening fails.
    device = index;
    ftStatus = FT_OpenEx(cBufLD[index], FT_OPEN_BY_SERIAL_NUMBER, &ftHandle[index]);
    if (ftStatus != FT_OK) {
        printf("Error FT_OpenEx(%d), device %d\n", static_cast<int>(ftStatus), index);
        puts("Use lsmod to check if ftdi_sio (and usbserial) are present.");
        puts("If so, unload them using rmmod, as they conflict with ftd2xx.");
        return Opened::OpenFailed;
    }
    // setupFTParam works on the handle that device now names.
    setupFTParam();
    return Opened::Yes;
}

int openDeviceFTDI(int index)
{
    const Opened opened = openCable(index);
    if (opened == Opened::Yes) {
        return index;
    }
    return opened == Opened::ListingFailed ? 1 : -1;
}

int openDevice(int index)
{
    if (openCable(index) != Opened::Yes) {
        device = -1;
        return -1;
    }
    return device;
}

int setupFTParam()
{
    if (device < 0) {
        return device;
    }
    FT_HANDLE h = openHandle();
    ftStatus = FT_ResetDevice(h);
    // Only the status of the last call is returned, because each call overwrites the one before.
    ftStatus = FT_SetTimeouts(h, 1, 0);
    ftStatus = FT_SetBaudRate(h, DMX_BAUD);
    ftStatus = FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE);
    return static_cast<int>(ftStatus);
}

void closeDevice()
{
    if (device < 0) {
        return;
    }
    // device is reset afterwards, so sends fail and reads report no cable until the next open.
    FT_ResetDevice(openHandle());
    FT_Close(openHandle());
    device = -1;
}

int getOpenDevice()
{
    return device;
}

int getResponse(uint8_t* buffer, int size)
{
    if (size > 0) {
        // Zeroed before any check, so the buffer is cleared even when -1 or -2 is returned.
        std::memset(buffer, 0, static_cast<size_t>(size));
    }
    if (device == -1) {
        return -2;
    }
    uint32_t rx = 0, tx = 0, event = 0;
    if (FT_GetStatus(openHandle(), &rx, &tx, &event) != FT_OK || rx == 0 || size <= 0) {
        return -1;
    }
    uint32_t got = 0;
    ftStatus = FT_Read(openHandle(), buffer, static_cast<uint32_t>(size), &got);
    return ftStatus == FT_OK ? static_cast<int>(got) : -1;
}

// Polls the transmit queue every `pause` x 100 us until it is empty. A status
// query that fails ends the wait too: a pulled cable never empties its queue.
static void waitTransmitted(int pause)
{
    uint32_t rx = 0xFFFFFFFF, tx = 0xFFFFFFFF, event = 0xFFFFFFFF;
    do {
        wait_us(pause);
        if (FT_GetStatus(openHandle(), &rx, &tx, &event) != FT_OK) {
            return;
        }
    } while (tx != 0);
}

void sendBreak()
{
    static const uint8_t breakByte = 0x00;
    mySleep(44);
    FT_HANDLE h = openHandle();
    FT_SetBaudRate(h, BREAK_BAUD);
    uint32_t written = 0;
    FT_Write(h, &breakByte, 1, &written);
    wait_us(100);
    waitTransmitted(10);
    // The baud rate is restored only once the queue is empty, so the break byte still goes out at
    // the slower rate.
    FT_SetBaudRate(h, DMX_BAUD);
}

int discardInput()
{
    uint8_t buffer[64];
    int count = 0;
    // Reads in 64-byte pieces until getResponse returns 0 or less, which covers nothing waiting, a
    // failed read and no open cable.
    for (int got = getResponse(buffer, sizeof buffer); got > 0; got = getResponse(buffer, sizeof buffer)) {
        count += got;
    }
    return count;
}

// A frame behind its break; with discarded, the input waiting after the break
// is thrown away and counted there.
static int writeFrame(const uint8_t* buffer, int length, int* discarded)
{
    if (device == -1) {
        return -1;
    }
    if (length < 0) {
        return -1;
    }
    tim_lineBegin();
    // Input is thrown away only after the break, so anything that arrived before or during it is
    // dropped, while whatever arrives later stays for the caller.
    sendBreak();
    if (discarded) {
        *discarded = discardInput();
    }
    uint32_t written = 0;
    // The status of this write decides the result after the wait, and tim_lineEnd runs either way.
    FT_STATUS st = FT_Write(openHandle(), buffer, static_cast<uint32_t>(length), &written);
    waitTransmitted(44);
    tim_lineEnd();
    return st == FT_OK ? static_cast<int>(written) : -1;
}

int sendData(const uint8_t* buffer, int length)
{
    return writeFrame(buffer, length, nullptr);
}

// *discarded is zeroed before writeFrame runs, so it reads 0 even when the frame fails before the
// break.
int sendDataFresh(const uint8_t* buffer, int length, int* discarded)
{
    *discarded = 0;
    return writeFrame(buffer, length, discarded);
}
