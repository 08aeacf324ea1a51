#include "platform/ft_usb_scan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// The library's default search: FTDI's vendor id with the product ids of its
// USB-to-serial chips (0403:6001, 6010, 6011, 6014 and 6015).
constexpr int DEFAULT_IDS = 0;
constexpr int STRING_BUFFER = 64;
// What the library returns when it cannot open a device to read its strings.
constexpr int STRINGS_NOT_OPENED = -4;

// Chip family code from the device release number: 0 232BM, 1 232AM,
// 3 unknown, 4 2232C, 5 232R, 6 2232H, 7 4232H, 8 232H, 9 X series.
uint32_t chipType(uint16_t bcdDevice)
{
    switch (bcdDevice >> 8) {
    case 0x02: return 1;
    case 0x04: return 0;
    case 0x05: return 4;
    case 0x06: return 5;
    case 0x07: return 6;
    case 0x08: return 7;
    case 0x09: return 8;
    case 0x10: return 9;
    default: return 3;
    }
}

// One of the device's strings: the description when serial is false, else
// the serial number. Empty when it cannot be read; *denied tells whether the
// device could not be opened for it.
std::string stringOf(const FtUsbCalls& calls, ftdi_context* ctx, libusb_device* dev, bool serial, bool* denied)
{
    char text[STRING_BUFFER] = {};
    int rc = serial ? calls.strings(ctx, dev, nullptr, 0, nullptr, 0, text, sizeof text)
                    : calls.strings(ctx, dev, nullptr, 0, text, sizeof text, nullptr, 0);
    *denied = *denied || rc == STRINGS_NOT_OPENED;
    text[sizeof text - 1] = '\0';
    return rc < 0 ? std::string() : std::string(text);
}

// A serial number that names the cable the same way at every reading: plain
// printable text without the library's mark for a character it could not
// convert.
bool usableSerial(const std::string& serial)
{
    return !serial.empty() && ftusb_isPrintable(serial) && serial.find('?') == std::string::npos;
}

// Reads the two strings one at a time, so that a chip lacking one of them
// still shows the other.
void readStrings(const FtUsbCalls& calls, ftdi_context* ctx, libusb_device* dev, FtUsbDevice& found)
{
    std::string description = stringOf(calls, ctx, dev, false, &found.accessDenied);
    std::string serial = stringOf(calls, ctx, dev, true, &found.accessDenied);
    if (found.accessDenied) {
        found.info.description = "USB serial cable (no permission)";
    } else {
        found.info.description = ftusb_isPrintable(description) && !description.empty() ? description
                                                                                         : "USB serial cable";
    }
    found.info.serial = usableSerial(serial) ? serial : ftusb_placeholderSerial(found.bus, found.address);
}

FtUsbDevice describe(const FtUsbCalls& calls, ftdi_context* ctx, libusb_device* dev)
{
    FtUsbDevice found;
    libusb_device_descriptor d{};
    if (calls.deviceDescriptor(dev, &d) == LIBUSB_SUCCESS) {
        found.info.type = chipType(d.bcdDevice);
        found.info.id = uint32_t{d.idVendor} << 16 | d.idProduct;
    }
    found.bus = calls.busNumber(dev);
    found.address = calls.deviceAddress(dev);
    found.info.locId = uint32_t{found.bus} << 8 | found.address;
    readStrings(calls, ctx, dev, found);
    return found;
}

bool before(const FtUsbDevice& a, const FtUsbDevice& b)
{
    if (a.info.serial != b.info.serial) {
        return a.info.serial < b.info.serial;
    }
    return a.info.locId < b.info.locId;
}

// A serial number shared by several cables would open the first of them for
// each; all but the first get their placeholder. The order stays as it is.
void separateSharedSerials(std::vector<FtUsbDevice>& devices)
{
    std::string previous;
    for (size_t i = 0; i < devices.size(); ++i) {
        std::string own = devices[i].info.serial;
        if (i > 0 && own == previous) {
            devices[i].info.serial = ftusb_placeholderSerial(devices[i].bus, devices[i].address);
        }
        previous = own;
    }
}

}  // namespace

bool ftusb_scan(const FtUsbCalls& calls, ftdi_context* ctx, std::vector<FtUsbDevice>& devices)
{
    devices.clear();
    ftdi_device_list* list = nullptr;
    if (calls.findAll(ctx, &list, DEFAULT_IDS, DEFAULT_IDS) < 0) {
        return false;
    }
    for (ftdi_device_list* d = list; d; d = d->next) {
        devices.push_back(describe(calls, ctx, d->dev));
    }
    calls.freeList(&list);
    std::sort(devices.begin(), devices.end(), before);
    separateSharedSerials(devices);
    return true;
}

const FtUsbDevice* ftusb_find(const std::vector<FtUsbDevice>& devices, const char* serial)
{
    for (const FtUsbDevice& d : devices) {
        if (d.info.serial == serial) {
            return &d;
        }
    }
    unsigned bus = 0;
    unsigned address = 0;
    if (!ftusb_parsePlaceholder(serial, &bus, &address)) {
        return nullptr;
    }
    for (const FtUsbDevice& d : devices) {
        if (d.bus == bus && d.address == address) {
            return &d;
        }
    }
    return nullptr;
}

std::string ftusb_placeholderSerial(unsigned bus, unsigned address)
{
    char text[16];
    std::snprintf(text, sizeof text, "USB-%03u-%03u", bus % 1000, address % 1000);
    return text;
}

static bool threeDigits(const char* text, unsigned* value)
{
    *value = 0;
    for (int i = 0; i < 3; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        *value = *value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

bool ftusb_parsePlaceholder(const char* serial, unsigned* bus, unsigned* address)
{
    // "USB-bbb-aaa"
    return std::strlen(serial) == 11 && std::strncmp(serial, "USB-", 4) == 0 && serial[7] == '-' &&
           threeDigits(serial + 4, bus) && threeDigits(serial + 8, address);
}

bool ftusb_isPrintable(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}
