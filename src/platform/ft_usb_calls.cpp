/*
 * Chooses the table of library functions that the USB backend calls. The libftdi table is in use
 * from the start. ftusb_useCalls swaps in another table and returns the previous one; cables
 * already open keep the table they were opened with.
 */
#include "platform/ft_usb_calls.h"

#include <atomic>

// Filled by position, so the entries must follow the member order of FtUsbCalls.
static const FtUsbCalls libftdi = {
    ftdi_new,
    ftdi_free,
    ftdi_get_library_version,
    ftdi_get_error_string,
    ftdi_usb_find_all,
    ftdi_list_free,
    libusb_get_device_descriptor,
    libusb_get_bus_number,
    libusb_get_device_address,
    ftdi_usb_get_strings2,
    ftdi_usb_open_bus_addr,
    ftdi_usb_close,
    ftdi_usb_reset,
    ftdi_tcioflush,
    ftdi_set_bitmode,
    ftdi_setflowctrl,
    ftdi_setrts,
    ftdi_set_latency_timer,
    ftdi_set_baudrate,
    ftdi_set_line_property,
    ftdi_write_data,
    ftdi_read_data,
    ftdi_poll_modem_status,
};

static std::atomic<const FtUsbCalls*> inUse{&libftdi};

const FtUsbCalls& ftusb_libftdi()
{
    return libftdi;
}

const FtUsbCalls& ftusb_calls()
{
    return *inUse.load();
}

const FtUsbCalls* ftusb_useCalls(const FtUsbCalls* calls)
{
    // A null argument puts the libftdi table back.
    return inUse.exchange(calls ? calls : &libftdi);
}
