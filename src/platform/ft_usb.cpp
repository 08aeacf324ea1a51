// The backend for real cables: FTDI USB-to-serial chips driven through libftdi.
#include <ftdi.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ft_backend.h"
#include "platform/ft_usb_scan.h"
#include "platform/ft_usb_timing.h"

namespace {

using std::chrono::milliseconds;

// The chip sends what it has received (or an empty packet) at the latest after
// this many milliseconds, which bounds each USB read.
constexpr unsigned char LATENCY_MS = 1;
// Well above the latency timer, so that a USB read always ends with the chip's
// packet rather than by timing out halfway.
constexpr int USB_READ_TIMEOUT_MS = 100;
// Used when the caller asks for no write time-out at all.
constexpr int USB_WRITE_TIMEOUT_MS = 5000;
// Line status: the transmitter is empty (high byte of the modem status word).
constexpr unsigned short TRANSMITTER_EMPTY = 0x4000;
// A chip that has not reported an empty transmitter this long after the last
// byte should have gone is taken as one that does not report it at all.
constexpr milliseconds TRANSMITTER_GRACE{50};
constexpr size_t RX_CAPACITY = 4096;
constexpr size_t RX_CHUNK = 512;
// libftdi's status when it cannot claim the device for lack of permission.
constexpr int FTDI_NO_PERMISSION = -8;

// One open cable.
struct Cable {
    std::mutex lock;
    ftdi_context ctx{};
    bool usable = false;  // ctx initialised
    uint32_t readTimeoutMs = 0;
    uint32_t baud = 9600;  // what opening the chip sets
    uint32_t bitsPerChar = ftusb_bitsPerChar(8, 1, false);
    std::chrono::nanoseconds charTime = ftusb_charTime(9600, ftusb_bitsPerChar(8, 1, false));
    FtUsbClock::time_point txEnd = FtUsbClock::now();
    uint8_t rx[RX_CAPACITY] = {};
    size_t rxFill = 0;

    ~Cable()
    {
        if (usable) {
            ftdi_usb_close(&ctx);
            ftdi_deinit(&ctx);
        }
    }
};

// Open cables by handle. Handles are never reused, so a handle kept after
// its close is simply unknown. The table is never destroyed: a detached job
// may still be sending while the process exits.
struct HandleTable {
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<Cable>> cables;
    uintptr_t last = 0;
};

HandleTable& handles()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

FT_HANDLE enter(std::shared_ptr<Cable> cable)
{
    HandleTable& t = handles();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t id = ++t.last;
    t.cables[id] = std::move(cable);
    return reinterpret_cast<FT_HANDLE>(id);
}

std::shared_ptr<Cable> lookUp(FT_HANDLE handle)
{
    HandleTable& t = handles();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.cables.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.cables.end() ? nullptr : it->second;
}

std::shared_ptr<Cable> takeOut(FT_HANDLE handle)
{
    HandleTable& t = handles();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.cables.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.cables.end()) {
        return nullptr;
    }
    std::shared_ptr<Cable> cable = std::move(it->second);
    t.cables.erase(it);
    return cable;
}

void tellPermission()
{
    std::fputs("Permission denied on the USB cable: install udev/99-obscuron-ftdi.rules "
               "(see docs/hardware.md) or run as root.\n",
               stderr);
}

// Opens the listed cable with this serial number in cable.ctx.
FT_STATUS openListed(Cable& cable, const char* serial)
{
    FtUsbScan scan(cable.ctx.usb_ctx);
    const FtUsbDevice* found = scan.find(serial);
    if (!found) {
        return FT_DEVICE_NOT_FOUND;
    }
    int rc = ftdi_usb_open_dev(&cable.ctx, found->dev);
    if (rc < 0) {
        if (rc == FTDI_NO_PERMISSION || found->accessDenied) {
            tellPermission();
        }
        return FT_DEVICE_NOT_OPENED;
    }
    return FT_OK;
}

// Moves what the chip has received into the cable's buffer, waiting at most
// about one latency period. False when the USB read failed.
bool pull(Cable& c)
{
    size_t room = std::min(RX_CHUNK, RX_CAPACITY - c.rxFill);
    if (room == 0) {
        return true;
    }
    int n = ftdi_read_data(&c.ctx, c.rx + c.rxFill, static_cast<int>(room));
    if (n < 0) {
        return false;
    }
    c.rxFill += static_cast<size_t>(n);
    return true;
}

uint32_t take(Cable& c, uint8_t* bytes, uint32_t count)
{
    size_t n = std::min<size_t>(count, c.rxFill);
    if (n == 0) {
        return 0;
    }
    std::memcpy(bytes, c.rx, n);
    std::memmove(c.rx, c.rx + n, c.rxFill - n);
    c.rxFill -= n;
    return static_cast<uint32_t>(n);
}

// Characters not yet on the wire: the estimate while it runs, then the chip's
// transmitter-empty bit. -1 when the chip cannot be asked.
int64_t txPending(Cable& c)
{
    FtUsbClock::time_point now = FtUsbClock::now();
    uint32_t estimate = ftusb_charsInFlight(now, c.txEnd, c.charTime);
    if (estimate > 0 || now > c.txEnd + TRANSMITTER_GRACE) {
        return estimate;
    }
    unsigned short modem = 0;
    if (ftdi_poll_modem_status(&c.ctx, &modem) < 0) {
        return -1;
    }
    return (modem & TRANSMITTER_EMPTY) ? 0 : 1;
}

void recomputeCharTime(Cable& c)
{
    c.charTime = ftusb_charTime(c.baud, c.bitsPerChar);
}

bool lineProperties(uint8_t bits, uint8_t stopBits, uint8_t parity, ftdi_bits_type* b,
                    ftdi_stopbits_type* s, ftdi_parity_type* p)
{
    if ((bits != 7 && bits != 8) || (stopBits != 0 && stopBits != 2) || parity > SPACE) {
        return false;
    }
    *b = bits == 7 ? BITS_7 : BITS_8;
    *s = stopBits == 2 ? STOP_BIT_2 : STOP_BIT_1;
    *p = static_cast<ftdi_parity_type>(parity);
    return true;
}

class UsbCables : public FtBackend {
public:
    FT_STATUS list(std::vector<FtCableInfo>& cables) override;
    FT_STATUS open(const char* serial, FT_HANDLE* handle) override;
    FT_STATUS close(FT_HANDLE handle) override;
    FT_STATUS reset(FT_HANDLE handle) override;
    FT_STATUS setTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override;
    FT_STATUS setBaudRate(FT_HANDLE handle, uint32_t baud) override;
    FT_STATUS setDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits,
                                     uint8_t parity) override;
    FT_STATUS write(FT_HANDLE handle, const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    FT_STATUS read(FT_HANDLE handle, uint8_t* bytes, uint32_t count, uint32_t* got) override;
    FT_STATUS status(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes) override;
    uint32_t libraryVersion() override;
};

FT_STATUS UsbCables::list(std::vector<FtCableInfo>& cables)
{
    cables.clear();
    ftdi_context ctx{};
    if (ftdi_init(&ctx) < 0) {
        ftdi_deinit(&ctx);
        return FT_OK;  // no USB support on this machine, so no cable either
    }
    FT_STATUS st = FT_IO_ERROR;
    {
        FtUsbScan scan(ctx.usb_ctx);
        if (scan.ok()) {
            for (const FtUsbDevice& d : scan.devices()) {
                cables.push_back(d.info);
            }
            st = FT_OK;
        }
    }
    ftdi_deinit(&ctx);
    return st;
}

FT_STATUS UsbCables::open(const char* serial, FT_HANDLE* handle)
{
    *handle = nullptr;
    auto cable = std::make_shared<Cable>();
    if (ftdi_init(&cable->ctx) < 0) {
        ftdi_deinit(&cable->ctx);
        return FT_DEVICE_NOT_FOUND;
    }
    cable->usable = true;
    FT_STATUS st = openListed(*cable, serial);
    if (st != FT_OK) {
        return st;
    }
    if (ftdi_set_latency_timer(&cable->ctx, LATENCY_MS) < 0) {
        return FT_IO_ERROR;
    }
    cable->ctx.usb_read_timeout = USB_READ_TIMEOUT_MS;
    cable->ctx.usb_write_timeout = USB_WRITE_TIMEOUT_MS;
    *handle = enter(std::move(cable));
    return FT_OK;
}

FT_STATUS UsbCables::close(FT_HANDLE handle)
{
    // The cable closes with its last user.
    return takeOut(handle) ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS UsbCables::reset(FT_HANDLE handle)
{
    std::shared_ptr<Cable> c = lookUp(handle);
    if (!c) {
        return FT_INVALID_HANDLE;
    }
    std::lock_guard<std::mutex> g(c->lock);
    if (ftdi_usb_reset(&c->ctx) < 0 || ftdi_tcioflush(&c->ctx) < 0) {
        return FT_IO_ERROR;
    }
    c->rxFill = 0;
    c->txEnd = FtUsbClock::now();
    return FT_OK;
}

FT_STATUS UsbCables::setTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs)
{
    std::shared_ptr<Cable> c = lookUp(handle);
    if (!c) {
        return FT_INVALID_HANDLE;
    }
    std::lock_guard<std::mutex> g(c->lock);
    c->readTimeoutMs = readMs;
    c->ctx.usb_write_timeout = writeMs ? static_cast<int>(std::min<uint32_t>(writeMs, INT_MAX))
                                       : USB_WRITE_TIMEOUT_MS;
    return FT_OK;
}

FT_STATUS UsbCables::setBaudRate(FT_HANDLE handle, uint32_t baud)
{
    std::shared_ptr<Cable> c = lookUp(handle);
    if (!c) {
        return FT_INVALID_HANDLE;
    }
    if (baud == 0 || baud > INT_MAX) {
        return FT_INVALID_BAUD_RATE;
    }
    std::lock_guard<std::mutex> g(c->lock);
    int rc = ftdi_set_baudrate(&c->ctx, static_cast<int>(baud));
    if (rc < 0) {
        return rc == -1 ? FT_INVALID_BAUD_RATE : FT_IO_ERROR;
    }
    c->baud = baud;
    recomputeCharTime(*c);
    return FT_OK;
}

FT_STATUS UsbCables::setDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits, uint8_t parity)
{
    std::shared_ptr<Cable> c = lookUp(handle);
    if (!c) {
        return FT_INVALID_HANDLE;
    }
    ftdi_bits_type b;
    ftdi_stopbits_type s;
    ftdi_parity_type p;
    if (!lineProperties(bits, stopBits, parity, &b, &s, &p)) {
        return FT_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> g(c->lock);
    if (ftdi_set_line_property(&c->ctx, b, s, p) < 0) {
        return FT_IO_ERROR;
    }
    c->bitsPerChar = ftusb_bitsPerChar(bits, stopBits == 2 ? 2 : 1, parity != NONE);
    recomputeCharTime(*c);
    return FT_OK;
}

FT_STATUS UsbCables::write(FT_HANDLE handle, const uint8_t* bytes, uint32_t count, uint32_t* written)
{
    std::shared_ptr<Cable> c = lookUp(handle);
    if (!c) {
        return FT_INVALID_HANDLE;
    }
    *written = 0;
    if (count == 0) {
        return FT_OK;
    }
    std::lock_guard<std::mutex> g(c->lock);
    int n = ftdi_write_data(&c->ctx, bytes, static_cast<int>(std::min<uint32_t>(count, INT_MAX)));
    if (n < 0) {
        return FT_IO_ERROR;
    }
    *written = static_cast<uint32_t>(n);
    c->txEnd = ftusb_transmitEnd(FtUsbClock::now(), c->txEnd, *written, c->charTime);
    return FT_OK;
}

FT_STATUS UsbCables::read(FT_HANDLE handle, uint8_t* bytes, uint32_t count, uint32_t* got)
{
    std::shared_ptr<Cable> c = lookUp(handle);
    if (!c) {
        return FT_INVALID_HANDLE;
    }
    *got = 0;
    std::lock_guard<std::mutex> g(c->lock);
    const FtUsbClock::time_point deadline = FtUsbClock::now() + milliseconds(c->readTimeoutMs);
    while (c->rxFill == 0) {
        if (!pull(*c)) {
            return FT_IO_ERROR;
        }
        if (FtUsbClock::now() >= deadline) {
            break;
        }
    }
    *got = take(*c, bytes, count);
    return FT_OK;
}

FT_STATUS UsbCables::status(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes)
{
    std::shared_ptr<Cable> c = lookUp(handle);
    if (!c) {
        return FT_INVALID_HANDLE;
    }
    std::lock_guard<std::mutex> g(c->lock);
    if (!pull(*c)) {
        return FT_IO_ERROR;
    }
    int64_t pending = txPending(*c);
    if (pending < 0) {
        return FT_IO_ERROR;
    }
    *rxBytes = static_cast<uint32_t>(c->rxFill);
    *txBytes = static_cast<uint32_t>(pending);
    return FT_OK;
}

uint32_t UsbCables::libraryVersion()
{
    ftdi_version_info v = ftdi_get_library_version();
    auto part = [](int x) { return static_cast<uint32_t>(x) & 0xFF; };
    return part(v.major) << 16 | part(v.minor) << 8 | part(v.micro);
}

}  // namespace

FtBackend& ft_usbBackend()
{
    static UsbCables backend;
    return backend;
}
