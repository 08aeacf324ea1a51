// The one place where the USB backend reaches libftdi: every call it makes
// into the library, and the three libusb look-ups that describe a listed
// device, go through the table below. The table in use points at the library;
// a test can put a recording fake in its place.
#pragma once

#include <ftdi.h>
#include <libusb.h>

struct FtUsbCalls {
    ftdi_context* (*create)();  // ftdi_new
    void (*destroy)(ftdi_context*);
    ftdi_version_info (*libraryVersion)();
    const char* (*errorText)(ftdi_context*);

    int (*findAll)(ftdi_context*, ftdi_device_list**, int vendor, int product);
    void (*freeList)(ftdi_device_list**);
    int (*deviceDescriptor)(libusb_device*, libusb_device_descriptor*);
    uint8_t (*busNumber)(libusb_device*);
    uint8_t (*deviceAddress)(libusb_device*);
    int (*strings)(ftdi_context*, libusb_device*, char* manufacturer, int manufacturerSize,
                   char* description, int descriptionSize, char* serial, int serialSize);

    int (*openBusAddress)(ftdi_context*, uint8_t bus, uint8_t address);
    int (*close)(ftdi_context*);
    int (*reset)(ftdi_context*);
    int (*purge)(ftdi_context*);  // both directions
    int (*setBitMode)(ftdi_context*, unsigned char mask, unsigned char mode);
    int (*setFlowControl)(ftdi_context*, int flowControl);
    int (*setRts)(ftdi_context*, int state);
    int (*setLatencyTimer)(ftdi_context*, unsigned char ms);
    int (*setBaudRate)(ftdi_context*, int baud);
    int (*setLineProperty)(ftdi_context*, ftdi_bits_type, ftdi_stopbits_type, ftdi_parity_type);
    int (*write)(ftdi_context*, const unsigned char* bytes, int count);
    int (*read)(ftdi_context*, unsigned char* bytes, int count);
    int (*pollModemStatus)(ftdi_context*, unsigned short* status);
};

// The table that calls libftdi itself.
const FtUsbCalls& ftusb_libftdi();

// The table the backend calls through now.
const FtUsbCalls& ftusb_calls();

// Puts calls in place of the table in use and returns the one it replaces.
// Only for tests, while no cable is open.
const FtUsbCalls* ftusb_useCalls(const FtUsbCalls* calls);
