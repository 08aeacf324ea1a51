// Finding the FTDI USB-to-serial chips on the USB buses: which cables are
// attached, what their USB strings say and which USB device each one is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ft_backend.h"

struct libusb_context;
struct libusb_device;

struct FtUsbDevice {
    FtCableInfo info;
    libusb_device* dev = nullptr;  // valid while the scan that found it lives
    uint8_t bus = 0;
    uint8_t address = 0;
    bool accessDenied = false;     // its strings could not be read for lack of permission
};

// One look at the buses. The cables are in order of serial number, then of
// location; a cable whose serial number cannot be read, is empty or is shared
// with a cable before it gets a placeholder naming its bus and address.
class FtUsbScan {
public:
    explicit FtUsbScan(libusb_context* usb);
    ~FtUsbScan();
    FtUsbScan(const FtUsbScan&) = delete;
    FtUsbScan& operator=(const FtUsbScan&) = delete;

    // False when the buses could not be listed.
    bool ok() const { return ok_; }
    const std::vector<FtUsbDevice>& devices() const { return devices_; }
    // The cable with this serial number, or the one a placeholder names; null if none.
    const FtUsbDevice* find(const char* serial) const;

private:
    libusb_device** list_ = nullptr;
    bool ok_ = false;
    std::vector<FtUsbDevice> devices_;
};

// The placeholder serial number of the cable at bus and address, and back.
std::string ftusb_placeholderSerial(unsigned bus, unsigned address);
bool ftusb_parsePlaceholder(const char* serial, unsigned* bus, unsigned* address);
