#include "main_entry.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/app_firmware.h"
#include "devices/fileio.h"
#include "driver/ftdi.h"
#include "driver/timer.h"
#include "gui/mainWin.h"
#include "protocol/shutter_level.h"

namespace {

constexpr int DMX_FRAME_SIZE = 513;  // start code and 512 channel levels
constexpr int DMX_REPEATS = 50000;
constexpr int NOT_GIVEN = -1;
constexpr int FIRMWARE_CHECK_BYTES = 32768;  // the readability check reads no more

struct Settings {
    int address = NOT_GIVEN;
    int value = NOT_GIVEN;
    int deviceIndex = 0;
    int frameLength = DMX_FRAME_SIZE;
    bool lengthGiven = false;
    bool dmxOutput = false;
    const char* firmwareFile = nullptr;
    bool noWindow = false;
    bool usage = false;
    bool listNow = false;
};

}  // namespace

static void printUsage(const char* self)
{
    printf("  %s\n", self);
    puts("  ver. 01.01");
    puts("\t-h            \t help");
    puts("\t-s            \t start without GUI (only commandline)");
    puts("\t-a (address)  \t address (1-512) default all devices");
    puts("\t-v (value)    \t value (0-255)");
    puts("\t-l            \t list devices");
    puts("\t-d (dev)      \t select device (0-4) default 0");
    puts("\t-f (filename) \t update firmware");
    puts("\t-x          \t send out regular DMX");
    puts("\t-D (length) \t send out regular DMX");
    puts("\n");
}

// The leading decimal number of text, held within the range of an int.
static int leadingNumber(const char* text)
{
    long n = std::strtol(text, nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

// "-a", "-v" and "-d" take the next word when it begins with a digit; otherwise
// they ask for the usage text and the next word is examined by itself.
static void numericOption(int argc, char* argv[], int& i, int& setting, Settings& s)
{
    if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
        setting = leadingNumber(argv[++i]);
    } else {
        s.usage = true;
    }
}

// Applies one option word; returns true when the scan must stop ("-l").
static bool scanWord(int argc, char* argv[], int& i, Settings& s)
{
    switch (argv[i][1]) {
    case 'h': s.usage = true; break;
    case 's': s.noWindow = true; break;
    case 'x': s.dmxOutput = true; break;
    case 'l': s.listNow = true; return true;
    case 'a': numericOption(argc, argv, i, s.address, s); break;
    case 'v': numericOption(argc, argv, i, s.value, s); break;
    case 'd': numericOption(argc, argv, i, s.deviceIndex, s); break;
    case 'f':
        if (i + 1 < argc) {
            s.firmwareFile = argv[++i];
        } else {
            s.usage = true;
        }
        break;
    case 'D':
        s.dmxOutput = true;
        s.lengthGiven = true;
        if (i + 1 < argc) {
            s.frameLength = leadingNumber(argv[++i]) + 1;
        } else {
            s.usage = true;  // a length is required, as with "-f"
        }
        break;
    default: break;
    }
    return false;
}

static Settings scanOptions(int argc, char* argv[])
{
    Settings s;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && scanWord(argc, argv, i, s)) {
            break;
        }
    }
    return s;
}

static int listCablesNow()
{
    if (readDevices() > 0) {
        printDeviceList();
        return 0;
    }
    fputs("OUTPUT DEVICE NOT FOUND\n", stderr);
    return 1;
}

// The checks made before any cable is touched; -1 when all pass, else the
// exit status.
static int checkSettings(const Settings& s, const char* self)
{
    if (s.usage) {
        printUsage(self);
        return 0;
    }
    if (s.address != NOT_GIVEN && (s.address < 1 || s.address > 512)) {
        fprintf(stderr, "Error: Address %d out of range (1-512)\n", s.address);
        return 1;
    }
    if (!s.firmwareFile && s.noWindow && (s.value < 0 || s.value > 255)) {
        fprintf(stderr, "Error: Value %d out of range (0-255)\n", s.value);
        return 1;
    }
    if (s.deviceIndex < 0 || s.deviceIndex > 4) {
        fprintf(stderr, "Error: Device %d out of range (0-4)\n", s.deviceIndex);
        return 1;
    }
    if (s.lengthGiven && (s.frameLength < 2 || s.frameLength > DMX_FRAME_SIZE)) {
        fprintf(stderr, "Error: Length %d out of range (1-512)\n", s.frameLength - 1);
        return 1;
    }
    return -1;
}

static int checkCables(const Settings& s)
{
    int found = readDevices();
    if (found == 0) {
        fputs("OUTPUT DEVICE NOT FOUND\n", stderr);
        return 1;
    }
    if (s.deviceIndex >= found) {
        fprintf(stderr, "Error: FOUND ONLY %d DEVICES\n", found);
        printDeviceList();
        return 1;
    }
    return -1;
}

static void sendDmxFrames(const Settings& s)
{
    uint8_t frame[DMX_FRAME_SIZE];
    if (s.address == NOT_GIVEN) {
        std::memset(frame, s.value, sizeof frame);
    } else {
        std::memset(frame, 0, sizeof frame);
        frame[s.address] = static_cast<uint8_t>(s.value);
    }
    for (int i = 0; i < DMX_REPEATS; ++i) {
        frame[0] = 0x00;
        if (sendData(frame, s.frameLength) == -1) {
            break;
        }
    }
}

static int runCommandLineJob(const Settings& s)
{
    openDevice(s.deviceIndex);
    if (s.dmxOutput) {
        sendDmxFrames(s);
    } else {
        sendPacket(s.address, static_cast<unsigned>(s.value));
    }
    closeDevice();
    printf("\n\nEXIT\n");
    return 0;
}

// Runs the window until it is closed. A firmware transfer still running then
// is let finish: cutting it off would leave the devices in their loader.
static int runWindow()
{
    createGUI();
    if (thrTrans != 0) {
        puts("Waiting for the firmware transfer to finish.");
        firmware_waitForJob();
    }
    printf("\n\nEXIT\n");
    return 0;
}

// Starts the transfer job and waits until it has sent its last block, or has
// ended without sending (a refused file name, a pulled cable).
static int runFirmwareUpdate(const Settings& s)
{
    static uint8_t scratch[FIRMWARE_CHECK_BYTES];
    if (read_file(s.firmwareFile, scratch, FIRMWARE_CHECK_BYTES) == -1) {
        return 0;
    }
    uint16_t target = s.address == NOT_GIVEN ? 0xFFFF : static_cast<uint16_t>(s.address);
    buttonSendAction(target, s.firmwareFile);
    mySleep(1000);
    while (pStatusTop != pStatusSt && thrTrans != 0) {
        mySleep(100);
    }
    mySleep(1000);
    return 0;
}

int obscuron_main(int argc, char* argv[])
{
    puts("Obscuron controller");
    wait_us(5);
    Settings s = scanOptions(argc, argv);
    if (s.listNow) {
        return listCablesNow();
    }
    int status = checkSettings(s, argv[0]);
    if (status < 0) {
        status = checkCables(s);
    }
    if (status >= 0) {
        return status;
    }
    printLibVersion();
    printDeviceList();
    if (!s.noWindow && !s.firmwareFile) {
        return runWindow();
    }
    if (s.firmwareFile) {
        return runFirmwareUpdate(s);
    }
    return runCommandLineJob(s);
}
