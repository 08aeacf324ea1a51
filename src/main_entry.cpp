#include "main_entry.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/app_firmware.h"
#include "devices/fileio.h"
#include "driver/ftdi.h"
#include "driver/timer.h"
#include "gui/mainWin.h"
#include "platform/os_signal.h"
#include "protocol/cable.h"
#include "protocol/shutter_level.h"

namespace {

constexpr int DMX_FRAME_SIZE = 513;  // start code and 512 channel levels
constexpr int DMX_REPEATS = 50000;
constexpr int LEVEL_COPIES = 3;      // the level command writes its frame three times
constexpr int FIRMWARE_CHECK_BYTES = 32768;  // the readability check reads no more
constexpr size_t MOST_DIGITS = 12;   // a number with more is far out of every range

}  // namespace

static void printUsage(const char* self, std::FILE* out)
{
    static const char* const lines[] = {
        "  ver. 01.01",
        "\t-h            \t help",
        "\t-s            \t start without GUI (only commandline)",
        "\t-a (address)  \t address (1-512) default all devices",
        "\t-v (value)    \t value (0-255)",
        "\t-l            \t list devices",
        "\t-d (dev)      \t select device (0-4) default 0",
        "\t-f (filename) \t update firmware",
        "\t-x          \t send out regular DMX",
        "\t-D (length) \t send out regular DMX",
        "\n",
    };
    fprintf(out, "  %s\n", self);
    for (const char* line : lines) {
        fprintf(out, "%s\n", line);
    }
}

// The leading decimal number of text as a C library conversion reads it
// (blanks, a sign, digits; none counts as 0). Far beyond every range it is
// held at a bound, and `shown` keeps the number as it was typed.
static CliNumber leadingNumber(const char* text)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    while (*p == '0') {
        ++p;
    }
    std::string digits;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        digits += *p++;
    }
    long long value = digits.empty() ? 0 : digits.size() > MOST_DIGITS ? CLI_NUMBER_BOUND : std::stoll(digits);
    CliNumber n{value, negative && value != 0 ? "-" : ""};
    n.shown.append(digits.empty() ? "0" : digits);
    if (negative) {
        n.value = -n.value;
    }
    return n;
}

// "-a", "-v" and "-d" take the next word when it begins with a digit; otherwise
// they ask for the usage text and the next word is examined by itself.
static void numericOption(int argc, char* argv[], int& i, CliNumber& setting, CliSettings& s)
{
    if (i + 1 < argc && argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
        setting = leadingNumber(argv[++i]);
    } else {
        s.usage = true;
    }
}

// Applies one option word; returns true when the scan must stop ("-l").
static bool scanWord(int argc, char* argv[], int& i, CliSettings& s)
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
            s.length = leadingNumber(argv[++i]);
        } else {
            s.usage = true;  // a length is required, as with "-f"
        }
        break;
    default: break;
    }
    return false;
}

CliSettings cli_scanOptions(int argc, char* argv[])
{
    CliSettings s;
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

static bool outside(const CliNumber& n, long long low, long long high)
{
    return n.value < low || n.value > high;
}

int cli_checkSettings(const CliSettings& s, const char* self, std::FILE* out, std::FILE* err)
{
    if (s.usage) {
        printUsage(self, out);
        return 0;
    }
    if (s.address.value != CLI_NOT_GIVEN && outside(s.address, 1, 512)) {
        fprintf(err, "Error: Address %s out of range (1-512)\n", s.address.shown.c_str());
        return 1;
    }
    if (!s.firmwareFile && s.noWindow && outside(s.value, 0, 255)) {
        fprintf(err, "Error: Value %s out of range (0-255)\n", s.value.shown.c_str());
        return 1;
    }
    if (outside(s.deviceIndex, 0, 4)) {
        fprintf(err, "Error: Device %s out of range (0-4)\n", s.deviceIndex.shown.c_str());
        return 1;
    }
    if (s.lengthGiven && outside(s.length, 1, DMX_FRAME_SIZE - 1)) {
        fprintf(err, "Error: Length %s out of range (1-512)\n", s.length.shown.c_str());
        return 1;
    }
    return -1;
}

static int checkCables(const CliSettings& s)
{
    int found = readDevices();
    if (found == 0) {
        fputs("OUTPUT DEVICE NOT FOUND\n", stderr);
        return 1;
    }
    if (s.deviceIndex.value >= found) {
        fprintf(stderr, "Error: FOUND ONLY %d DEVICES\n", found);
        printDeviceList();
        return 1;
    }
    return -1;
}

// Sends the plain DMX frames; the number that went out.
static int sendDmxFrames(const CliSettings& s)
{
    uint8_t frame[DMX_FRAME_SIZE];
    const uint8_t value = static_cast<uint8_t>(s.value.value);
    if (s.address.value == CLI_NOT_GIVEN) {
        std::memset(frame, value, sizeof frame);
    } else {
        std::memset(frame, 0, sizeof frame);
        frame[s.address.value] = value;
    }
    const int length = static_cast<int>(s.length.value) + 1;
    for (int i = 0; i < DMX_REPEATS; ++i) {
        if (os_stopRequested()) {
            return i;
        }
        frame[0] = 0x00;
        if (sendData(frame, length) == -1) {
            return i;
        }
    }
    return DMX_REPEATS;
}

// The job was stopped by a signal: one line on standard error says what it
// stopped; the exit status is 128 + the signal.
static int interrupted(const std::string& what)
{
    const int sig = os_stopSignal();
    fprintf(stderr, "Interrupted by %s: %s.\n", os_signalName(sig), what.c_str());
    return 128 + sig;
}

// Runs the job; 1 when not everything asked for went out (said on standard
// error), else 0; 128 + the signal when a signal stopped it.
static int runCommandLineJob(const CliSettings& s)
{
    openDevice(static_cast<int>(s.deviceIndex.value));
    const int wanted = s.dmxOutput ? DMX_REPEATS : LEVEL_COPIES;
    const int sent = s.dmxOutput ? sendDmxFrames(s)
                                 : sendPacket(static_cast<int>(s.address.value), static_cast<unsigned>(s.value.value));
    const bool stopped = sent < wanted && os_stopSignal() != 0;
    if (sent < wanted && !stopped) {
        fprintf(stderr,
                s.dmxOutput ? "Error: DMX output stopped after %d of %d frames: the cable does not take them.\n"
                            : "Error: The level frame went out %d of %d times: the cable does not take it.\n",
                sent, wanted);
    }
    closeDevice();
    printf("\n\nEXIT\n");
    if (stopped) {
        return interrupted((s.dmxOutput ? "DMX output stopped after " : "the level frame went out ") +
                           std::to_string(sent) + " of " + std::to_string(wanted) +
                           (s.dmxOutput ? " frames" : " times"));
    }
    return sent == wanted ? 0 : 1;
}

// Runs the window until it is closed. A firmware transfer still running then
// is let finish: cutting it off would leave the devices in their loader. A
// signal closes the window and stops the transfer (the transfer has said
// which devices it left in their loader).
static int runWindow()
{
    createGUI();
    if (thrTrans != 0) {
        puts("Waiting for the firmware transfer to finish.");
        firmware_waitForJob();
    }
    printf("\n\nEXIT\n");
    return os_stopSignal() != 0 ? interrupted("the window was closed") : 0;
}

// Starts the transfer job on the cable "-d" names and waits until it has
// ended: 0 when it sent the whole image, 1 when it refused the file or
// stopped (it has said why on standard error), 128 + the signal when a signal
// stopped it.
static int runFirmwareUpdate(const CliSettings& s)
{
    static uint8_t scratch[FIRMWARE_CHECK_BYTES];
    std::string why;
    if (read_file(s.firmwareFile, scratch, FIRMWARE_CHECK_BYTES, nullptr, &why) == -1) {
        firmware_reportUnreadable(s.firmwareFile, why);
        return 1;
    }
    uint16_t target = s.address.value == CLI_NOT_GIVEN ? 0xFFFF : static_cast<uint16_t>(s.address.value);
    cable_setIndex(static_cast<int>(s.deviceIndex.value));
    buttonSendAction(target, s.firmwareFile);
    tim_sleepOrStop(1000);
    while (pStatusTop != pStatusSt && thrTrans != 0) {
        mySleep(100);
    }
    firmware_waitForJob();
    if (fwJobResult != 0 && os_stopSignal() != 0) {
        return interrupted("the firmware transfer stopped after " + std::to_string(pStatusSt.load()) + " of " +
                           std::to_string(pStatusTop.load()) + " blocks");
    }
    return fwJobResult == 0 ? 0 : 1;
}

int obscuron_main(int argc, char* argv[])
{
    os_signalInstall();
    puts("Obscuron controller");
    wait_us(5);
    CliSettings s = cli_scanOptions(argc, argv);
    if (s.listNow) {
        return listCablesNow();
    }
    int status = cli_checkSettings(s, argv[0], stdout, stderr);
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
