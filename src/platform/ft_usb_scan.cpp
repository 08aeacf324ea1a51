#include "platform/ft_usb_scan.h"

#include <libusb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t FTDI_VENDOR = 0x0403;
constexpr uint16_t FTDI_PRODUCTS[] = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};
constexpr int STRING_BUFFER = 64;

bool isFtdiChip(const libusb_device_descriptor& d)
{
    return d.idVendor == FTDI_VENDOR &&
           std::find(std::begin(FTDI_PRODUCTS), std::end(FTDI_PRODUCTS), d.idProduct) != std::end(FTDI_PRODUCTS);
}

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

std::string stringOf(libusb_device_handle* h, uint8_t index)
{
    if (index == 0) {
        return {};
    }
    unsigned char text[STRING_BUFFER];
    int n = libusb_get_string_descriptor_ascii(h, index, text, sizeof text);
    return n > 0 ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n)) : std::string();
}

// Reads the product and serial strings; returns the libusb status of opening
// the device for it.
int readStrings(libusb_device* dev, const libusb_device_descriptor& d, FtCableInfo& info)
{
    libusb_device_handle* h = nullptr;
    int rc = libusb_open(dev, &h);
    if (rc < 0) {
        return rc;
    }
    info.description = stringOf(h, d.iProduct);
    info.serial = stringOf(h, d.iSerialNumber);
    libusb_close(h);
    return LIBUSB_SUCCESS;
}

FtUsbDevice describe(libusb_device* dev, const libusb_device_descriptor& d)
{
    FtUsbDevice found;
    found.dev = dev;
    found.bus = libusb_get_bus_number(dev);
    found.address = libusb_get_device_address(dev);
    found.info.type = chipType(d.bcdDevice);
    found.info.id = uint32_t{d.idVendor} << 16 | d.idProduct;
    found.info.locId = uint32_t{found.bus} << 8 | found.address;
    int rc = readStrings(dev, d, found.info);
    found.accessDenied = rc == LIBUSB_ERROR_ACCESS;
    if (found.accessDenied) {
        found.info.description = "USB serial cable (no permission)";
    } else if (found.info.description.empty()) {
        found.info.description = "USB serial cable";
    }
    if (found.info.serial.empty()) {
        found.info.serial = ftusb_placeholderSerial(found.bus, found.address);
    }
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

FtUsbScan::FtUsbScan(libusb_context* usb)
{
    ssize_t n = libusb_get_device_list(usb, &list_);
    if (n < 0) {
        list_ = nullptr;
        return;
    }
    ok_ = true;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list_[i], &d) == LIBUSB_SUCCESS && isFtdiChip(d)) {
            devices_.push_back(describe(list_[i], d));
        }
    }
    std::sort(devices_.begin(), devices_.end(), before);
    separateSharedSerials(devices_);
}

FtUsbScan::~FtUsbScan()
{
    if (list_) {
        libusb_free_device_list(list_, 1);
    }
}

const FtUsbDevice* FtUsbScan::find(const char* serial) const
{
    for (const FtUsbDevice& d : devices_) {
        if (d.info.serial == serial) {
            return &d;
        }
    }
    unsigned bus = 0;
    unsigned address = 0;
    if (!ftusb_parsePlaceholder(serial, &bus, &address)) {
        return nullptr;
    }
    for (const FtUsbDevice& d : devices_) {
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
