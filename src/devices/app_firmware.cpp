#include "devices/app_firmware.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "devices/fileio.h"
#include "driver/timer.h"
#include "jobs/gui_state.h"
#include "platform/os_signal.h"
#include "platform/os_thread.h"
#include "protocol/cable.h"
#include "protocol/cable_fault.h"
#include "protocol/packet_structures.h"

std::atomic<int> thrTrans{0};
std::atomic<int> fwJobResult{0};

namespace {
struct TransferArg {
    std::string path;  // a copy: the caller's text may change while the job runs
    uint16_t target = 0xFFFF;
};
}  // namespace

static TransferArg arg;
static uint8_t image[FW_IMAGE_CAPACITY];

static const int FRAME_COPIES = 5;
static const int BLOCK = CRC_FRAME_BODY;

// The first Ctrl-C during a transfer only says this; the transfer goes on.
static const char* const INTERRUPT_WARNING =
    "Stopping the firmware transfer now leaves the devices in their loader, so it goes on; "
    "press Ctrl-C again to stop it anyway.\n";

static void fillFirmwareFrame(uint8_t* frame, uint8_t type, uint16_t target, uint16_t sequence)
{
    crcFrame_begin(frame, type, target);
    frame_put16(frame + 8, sequence);
}

static bool endsWith(const char* text, const char* tail)
{
    size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

namespace {
enum class Sent { Whole, Stopped, Refused };
}  // namespace

// Sends the reboot frame five times, printing a line for each copy that went
// out, until the cable refuses a copy or the job is asked to stop; the number
// of copies that went out.
static int sendReboot(uint16_t target)
{
    uint8_t frame[CRC_FRAME_SIZE];
    fillFirmwareFrame(frame, FRAME_TYPE_FW_START, target, 0);
    for (int i = 0; i < FRAME_COPIES; ++i) {
        if (os_stopRequested()) {
            return i;
        }
        if (cable_sendDmxPacket(frame) < 0) {
            messageError(("Firmware update failed: the cable took " + std::to_string(i) + " of " +
                          std::to_string(FRAME_COPIES) + " reboot frames.")
                             .c_str());
            return i;
        }
        printf("Send reboot %x\n", target);
    }
    return FRAME_COPIES;
}

// Sends block s five times; a job asked to stop sends no further copy.
static Sent sendBlock(int s)
{
    uint8_t frame[CRC_FRAME_SIZE];
    fillFirmwareFrame(frame, FRAME_TYPE_FW_BLOCK, 0xFFFF, static_cast<uint16_t>(s));
    std::memcpy(frame + 10, image + BLOCK * s, BLOCK);  // the image is zero-padded to whole blocks
    printf("Send fw %d/%d\n", s, pStatusTop.load());
    for (int i = 0; i < FRAME_COPIES; ++i) {
        if (os_stopRequested()) {
            return Sent::Stopped;
        }
        if (cable_sendDmxPacket(frame) < 0) {
            return Sent::Refused;
        }
        mySleep(5);
    }
    return Sent::Whole;
}

// Tells which devices a transfer that did not run to its end left in their
// loader.
static void reportLeftInLoader(uint16_t target)
{
    const std::string who =
        target == 0xFFFF ? "every device was" : "the device at DMX address " + std::to_string(target) + " was";
    messageError(("Firmware update incomplete: " + who +
                  " sent to its loader and stays there until an update runs to its end.")
                     .c_str());
}

void firmware_reportUnreadable(const char* path, const std::string& why)
{
    messageError(("Firmware file " + std::string(path) + " " + why + ".").c_str());
}

// Reads the image; its size, or -1 when there is nothing that could be sent
// whole (then the user has been told). Nothing has gone out yet.
static int readImage(const char* path)
{
    std::memset(image, 0, sizeof image);
    bool tooLarge = false;
    std::string why;
    int size = read_file(path, image, FW_IMAGE_CAPACITY, &tooLarge, &why);
    if (size < 0) {
        firmware_reportUnreadable(path, why);
    } else if (tooLarge) {
        messageError("Firmware image too large: at most 131072 bytes can be sent.");
    } else if (size == 0) {
        firmware_reportUnreadable(path, "is empty: there is no image to send");
    }
    return size > 0 && !tooLarge ? size : -1;
}

// Sends every block; the number of blocks that went out whole.
static int sendBlocks(int size)
{
    int sent = 0;
    for (int s = 0; BLOCK * s < size; ++s) {
        const Sent block = sendBlock(s);
        if (block == Sent::Refused) {
            messageError(("Firmware transfer stopped at block " + std::to_string(s) + " of " +
                          std::to_string(pStatusTop.load()) + ": the cable does not take the frames.")
                             .c_str());
        }
        if (block != Sent::Whole) {
            break;
        }
        pStatusSt = s + 1;
        sent = s + 1;
    }
    return sent;
}

int makeSendFile(const char* path, uint16_t target)
{
    int size = readImage(path);
    if (size < 0) {
        return -1;
    }
    printf("\nData size: %d\n", size);
    pStatusSt = 0;
    pStatusTop = (size + BLOCK - 1) / BLOCK;
    cable_open();
    os_signalHoldInterrupt(INTERRUPT_WARNING);
    const int reboots = sendReboot(target);
    int sent = 0;
    if (reboots == FRAME_COPIES && tim_sleepOrStop(1000)) {
        sent = sendBlocks(size);
        printf("Send DONE. %d/%d\n", BLOCK * sent, size);
    }
    os_signalHoldInterrupt(nullptr);
    cable_free();
    cableFault_told();  // a transfer stopped by the cable has said so itself
    const bool whole = sent == pStatusTop;
    if (!whole && reboots > 0) {
        reportLeftInLoader(target);
    }
    return whole ? 0 : -1;
}

int makeProgramDevice(const char* path, uint16_t target)
{
    if (endsWith(path, ".fw")) {
        return makeSendFile(path, target);
    }
    const char* refusal = endsWith(path, ".pkg") ? "Package file not implemented." : "Unsupported file extension.";
    messageError(refusal);
    return -1;
}

static void read_send_file_struct(void* p)
{
    const TransferArg* a = static_cast<const TransferArg*>(p);
    flushRxBuff();
    fwJobResult = makeProgramDevice(a->path.c_str(), a->target) == 0 ? 0 : -1;
    tim_sleepOrStop(1000);
    thrTrans = 0;
    remLock(LOCK_TRANSFER);
    tim_sleepOrStop(1000);
}

void buttonSendAction(uint16_t target, const char* path)
{
    if (!path || !*path || thrTrans == 0xFF) {
        return;
    }
    arg.path = path;
    arg.target = target;
    fwJobResult = -1;
    thrTrans = 0xFF;
    setLock(LOCK_TRANSFER);
    if (os_threadStart(read_send_file_struct, &arg) != 0) {
        messageError("The firmware transfer could not be started.");
        thrTrans = 0;
        remLock(LOCK_TRANSFER);
    }
}

void firmware_waitForJob()
{
    while (thrTrans != 0) {
        mySleep(100);
    }
}
