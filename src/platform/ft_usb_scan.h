// Finding the FTDI USB-to-serial chips on the USB buses: which cables are
// attached, what their USB strings say and where each one sits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ft_backend.h"
#include "platform/ft_usb_calls.h"

struct FtUsbDevice {
    FtCableInfo info;
    uint8_t bus = 0;
    uint8_t address = 0;
    bool accessDenied = false;  // its strings could not be read for lack of permission
};

// One look at the buses through ctx: every chip with one of the FTDI ids the
// library knows. The cables are in order of serial number, then of location.
// A cable whose serial number cannot be read, is empty, is not printable text
// or is shared with a cable before it gets a placeholder naming its bus and
// address. False when the buses could not be listed (the library's error
// text is then in ctx).
bool ftusb_scan(const FtUsbCalls& calls, ftdi_context* ctx, std::vector<FtUsbDevice>& devices);

// The listed cable with this serial number, or the one a placeholder names;
// null if none.
const FtUsbDevice* ftusb_find(const std::vector<FtUsbDevice>& devices, const char* serial);

// The placeholder serial number of the cable at bus and address, and back.
std::string ftusb_placeholderSerial(unsigned bus, unsigned address);
bool ftusb_parsePlaceholder(const char* serial, unsigned* bus, unsigned* address);

// True when text is printable ASCII throughout (a USB string the library
// could not convert has '?' in place of each such character).
bool ftusb_isPrintable(const std::string& text);
