// The backend for real cables: FTDI USB-to-serial chips driven through
// libftdi, reached only through the table of ft_usb_calls.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ft_backend.h"
#include "platform/ft_usb_calls.h"
#include "platform/ft_usb_hint.h"
#include "platform/ft_usb_scan.h"
#include "platform/ft_usb_timing.h"

namespace {

using std::chrono::milliseconds;

// The chip sends what it has received (or an empty packet) at the latest after
// this many milliseconds, which bounds each USB read.
constexpr unsigned char LATENCY_MS = 1;
// The chip's own latency timer, which the cable gets back on close.
constexpr unsigned char DEFAULT_LATENCY_MS = 16;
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
// RTS low: the level the transmit side of the common DMX cables expects.
constexpr int RTS_CLEARED = 0;

// One open cable. It keeps the table of calls it was opened with.
struct Cable {
    std::mutex lock;
    const FtUsbCalls& calls;
    ftdi_context* ctx;
    bool opened = false;  // the USB device is open in ctx
    std::string lastError;  // the library's text of the last failed call
    uint32_t readTimeoutMs = 0;
    uint32_t baud = 9600;  // what opening the chip sets
    uint32_t bitsPerChar = ftusb_bitsPerChar(8, 1, false);
    std::chrono::nanoseconds charTime = ftusb_charTime(9600, ftusb_bitsPerChar(8, 1, false));
    FtUsbClock::time_point txEnd = FtUsbClock::now();
    uint8_t rx[RX_CAPACITY] = {};
    size_t rxFill = 0;

    explicit Cable(const FtUsbCalls& c) : calls(c), ctx(c.create()) {}
    Cable(const Cable&) = delete;
    Cable& operator=(const Cable&) = delete;

    // The chip gets its own latency timer back; closing the USB device binds
    // the kernel's serial driver to it again.
    ~Cable()
    {
        if (opened) {
            calls.setLatencyTimer(ctx, DEFAULT_LATENCY_MS);
            calls.close(ctx);
        }
        if (ctx) {
            calls.destroy(ctx);
        }
    }
};

// Keeps the library's text of the call that just failed; FT_IO_ERROR.
FT_STATUS failed(Cable& c)
{
    const char* text = c.calls.errorText(c.ctx);
    c.lastError = text ? text : "";
    return FT_IO_ERROR;
}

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

// The cables of the last look at the buses: an open finds its cable there by
// the serial number it was listed under, and opens it by bus and address.
struct Listing {
    std::mutex lock;
    std::vector<FtUsbDevice> devices;
};

Listing& listing()
{
    static Listing* last = new Listing;
    return *last;
}

// Looks at the buses and keeps what it found; false when they could not be
// listed, which is told once per run. No USB support at all lists no cable.
bool scanAndKeep(const FtUsbCalls& calls, std::vector<FtUsbDevice>& found)
{
    static std::atomic<bool> told{false};
    found.clear();
    ftdi_context* ctx = calls.create();
    if (!ctx) {
        return true;
    }
    bool ok = ftusb_scan(calls, ctx, found);
    if (!ok && !told.exchange(true)) {
        const char* text = calls.errorText(ctx);
        std::fprintf(stderr, "Error: the USB buses could not be listed: %s\n", text ? text : "no reason given");
    }
    calls.destroy(ctx);
    Listing& last = listing();
    std::lock_guard<std::mutex> g(last.lock);
    last.devices = found;
    return ok;
}

// Where the cable listed under serial sits: from the last listing, or from a
// new look at the buses when that did not have it.
bool locate(const FtUsbCalls& calls, const char* serial, FtUsbDevice* where)
{
    {
        Listing& last = listing();
        std::lock_guard<std::mutex> g(last.lock);
        if (const FtUsbDevice* d = ftusb_find(last.devices, serial)) {
            *where = *d;
            return true;
        }
    }
    std::vector<FtUsbDevice> found;
    scanAndKeep(calls, found);
    const FtUsbDevice* d = ftusb_find(found, serial);
    if (d) {
        *where = *d;
    }
    return d != nullptr;
}

// The handshake the common DMX cables need: no flow control, RTS low. The
// library's status of the call that failed, or 0.
int quietHandshake(Cable& c)
{
    int rc = c.calls.setFlowControl(c.ctx, SIO_DISABLE_FLOW_CTRL);
    return rc < 0 ? rc : c.calls.setRts(c.ctx, RTS_CLEARED);
}

// Readies a freshly opened chip; the library's status of the call that
// failed, or 0. A chip another program left in a bit mode sends nothing on
// its serial line, so the bit mode is reset (a chip without bit modes may
// refuse that). A chip that keeps its latency timer still works, only with
// slower reads.
int prepare(Cable& c)
{
    c.calls.setBitMode(c.ctx, 0, BITMODE_RESET);
    int rc = quietHandshake(c);
    if (rc < 0) {
        return rc;
    }
    c.calls.setLatencyTimer(c.ctx, LATENCY_MS);
    c.ctx->usb_read_timeout = USB_READ_TIMEOUT_MS;
    c.ctx->usb_write_timeout = USB_WRITE_TIMEOUT_MS;
    return 0;
}

// Moves what the chip has received into the cable's buffer, waiting at most
// about one latency period. False when the USB read failed.
bool pull(Cable& c)
{
    size_t room = std::min(RX_CHUNK, RX_CAPACITY - c.rxFill);
    if (room == 0) {
        return true;
    }
    int n = c.calls.read(c.ctx, c.rx + c.rxFill, static_cast<int>(room));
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
    if (c.calls.pollModemStatus(c.ctx, &modem) < 0) {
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

// Runs act(cable) under the cable's lock when the handle names an open cable.
template <class Act>
FT_STATUS withCable(FT_HANDLE handle, Act act)
{
    std::shared_ptr<Cable> c = lookUp(handle);
    if (!c) {
        return FT_INVALID_HANDLE;
    }
    std::lock_guard<std::mutex> g(c->lock);
    return act(*c);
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
    std::string lastError(FT_HANDLE handle) override;
    uint32_t libraryVersion() override;
};

FT_STATUS UsbCables::list(std::vector<FtCableInfo>& cables)
{
    cables.clear();
    std::vector<FtUsbDevice> found;
    if (!scanAndKeep(ftusb_calls(), found)) {
        return FT_IO_ERROR;
    }
    for (const FtUsbDevice& d : found) {
        cables.push_back(d.info);
    }
    return FT_OK;
}

// The library's own words on a failed open go to standard error.
FT_STATUS UsbCables::open(const char* serial, FT_HANDLE* handle)
{
    *handle = nullptr;
    const FtUsbCalls& calls = ftusb_calls();
    FtUsbDevice where;
    if (!locate(calls, serial, &where)) {
        return FT_DEVICE_NOT_FOUND;
    }
    auto cable = std::make_shared<Cable>(calls);
    if (!cable->ctx) {
        return FT_DEVICE_NOT_FOUND;  // no USB support on this machine
    }
    cable->ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    int rc = calls.openBusAddress(cable->ctx, where.bus, where.address);
    cable->opened = rc >= 0;
    if (rc >= 0) {
        rc = prepare(*cable);
    }
    if (rc < 0) {
        std::fputs(ftusb_openFailure(serial, rc, calls.errorText(cable->ctx), where.accessDenied).c_str(), stderr);
        return FT_DEVICE_NOT_OPENED;
    }
    *handle = enter(std::move(cable));
    return FT_OK;
}

FT_STATUS UsbCables::close(FT_HANDLE handle)
{
    // The cable closes with its last user.
    return takeOut(handle) ? FT_OK : FT_INVALID_HANDLE;
}

// The chip's reset may leave the handshake as it likes, so it is set again
// before the queues are purged.
FT_STATUS UsbCables::reset(FT_HANDLE handle)
{
    return withCable(handle, [](Cable& c) -> FT_STATUS {
        if (c.calls.reset(c.ctx) < 0 || quietHandshake(c) < 0 || c.calls.purge(c.ctx) < 0) {
            return failed(c);
        }
        c.rxFill = 0;
        c.txEnd = FtUsbClock::now();
        return FT_OK;
    });
}

FT_STATUS UsbCables::setTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs)
{
    return withCable(handle, [=](Cable& c) -> FT_STATUS {
        c.readTimeoutMs = readMs;
        c.ctx->usb_write_timeout = writeMs ? static_cast<int>(std::min<uint32_t>(writeMs, INT_MAX))
                                           : USB_WRITE_TIMEOUT_MS;
        return FT_OK;
    });
}

FT_STATUS UsbCables::setBaudRate(FT_HANDLE handle, uint32_t baud)
{
    return withCable(handle, [=](Cable& c) -> FT_STATUS {
        if (baud == 0 || baud > INT_MAX) {
            return FT_INVALID_BAUD_RATE;
        }
        int rc = c.calls.setBaudRate(c.ctx, static_cast<int>(baud));
        if (rc < 0) {
            return rc == -1 ? FT_INVALID_BAUD_RATE : failed(c);
        }
        c.baud = baud;
        recomputeCharTime(c);
        return FT_OK;
    });
}

FT_STATUS UsbCables::setDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits, uint8_t parity)
{
    return withCable(handle, [=](Cable& c) -> FT_STATUS {
        ftdi_bits_type b;
        ftdi_stopbits_type s;
        ftdi_parity_type p;
        if (!lineProperties(bits, stopBits, parity, &b, &s, &p)) {
            return FT_INVALID_PARAMETER;
        }
        if (c.calls.setLineProperty(c.ctx, b, s, p) < 0) {
            return failed(c);
        }
        c.bitsPerChar = ftusb_bitsPerChar(bits, stopBits == 2 ? 2 : 1, parity != NONE);
        recomputeCharTime(c);
        return FT_OK;
    });
}

FT_STATUS UsbCables::write(FT_HANDLE handle, const uint8_t* bytes, uint32_t count, uint32_t* written)
{
    *written = 0;
    return withCable(handle, [=](Cable& c) -> FT_STATUS {
        if (count == 0) {
            return FT_OK;
        }
        int n = c.calls.write(c.ctx, bytes, static_cast<int>(std::min<uint32_t>(count, INT_MAX)));
        if (n < 0) {
            return failed(c);
        }
        *written = static_cast<uint32_t>(n);
        c.txEnd = ftusb_transmitEnd(FtUsbClock::now(), c.txEnd, *written, c.charTime);
        return FT_OK;
    });
}

FT_STATUS UsbCables::read(FT_HANDLE handle, uint8_t* bytes, uint32_t count, uint32_t* got)
{
    *got = 0;
    return withCable(handle, [=](Cable& c) -> FT_STATUS {
        const FtUsbClock::time_point deadline = FtUsbClock::now() + milliseconds(c.readTimeoutMs);
        while (c.rxFill == 0) {
            if (!pull(c)) {
                return failed(c);
            }
            if (FtUsbClock::now() >= deadline) {
                break;
            }
        }
        *got = take(c, bytes, count);
        return FT_OK;
    });
}

FT_STATUS UsbCables::status(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes)
{
    return withCable(handle, [=](Cable& c) -> FT_STATUS {
        if (!pull(c)) {
            return failed(c);
        }
        int64_t pending = txPending(c);
        if (pending < 0) {
            return failed(c);
        }
        *rxBytes = static_cast<uint32_t>(c.rxFill);
        *txBytes = static_cast<uint32_t>(pending);
        return FT_OK;
    });
}

std::string UsbCables::lastError(FT_HANDLE handle)
{
    std::string text;
    withCable(handle, [&text](Cable& c) -> FT_STATUS {
        text = c.lastError;
        return FT_OK;
    });
    return text;
}

uint32_t UsbCables::libraryVersion()
{
    ftdi_version_info v = ftusb_calls().libraryVersion();
    auto part = [](int x) { return static_cast<uint32_t>(x) & 0xFF; };
    return part(v.major) << 16 | part(v.minor) << 8 | part(v.micro);
}

}  // namespace

FtBackend& ft_usbBackend()
{
    static UsbCables backend;
    return backend;
}
