// A stand-in for libftdi under the USB backend: it answers from a list of
// pretend chips and records every call the backend makes, one line each
// ("open 1/5 reattach", "rts 0", "write 513", ...). Calls can be made to fail
// from their n-th use on, with the library's status and text.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ft_usb_calls.h"

// One pretend chip. The fake hands out its address as the libusb_device pointer, so a chip must
// stay where it is in FakeFtdi::chips while that pointer is in use.
struct FakeChip {
    uint8_t bus = 1;
    uint8_t address = 1;
    std::string description = "USB <-> Serial";
    std::string serial;
    // Reported as idProduct; together with release it sets the chip type the listing reports.
    uint16_t product = 0x6001;
    uint16_t release = 0x0600;  // bcdDevice: FT232R
    int descriptionStatus = 0;  // below 0: reading the string fails with it
    // Like descriptionStatus, but for reading the serial.
    int serialStatus = 0;
    int serialReads = 0;        // a serial ending in '#' reads with this count in its place
};

class FakeFtdi {
public:
    // The chips findAll returns, in this order.
    std::vector<FakeChip> chips;
    // Every call recorded since construction; mark() and recordedSinceMark() look at the tail of
    // it.
    std::vector<std::string> calls;
    // Called after each write with the number of writes so far.
    std::function<void(int)> afterWrite;

    // Only one fake may live at a time: every table entry reaches it through the static current(),
    // and the table it replaces is kept to restore.
    FakeFtdi()
    {
        current() = this;
        previous_ = ftusb_useCalls(&table());
    }
    // Restores the replaced table and clears current(), so the table's entries must not run after
    // the fake is gone.
    ~FakeFtdi()
    {
        ftusb_useCalls(previous_);
        current() = nullptr;
    }
    // Not copyable: a copy's destructor would restore the table and clear current() while the
    // original still lives.
    FakeFtdi(const FakeFtdi&) = delete;
    FakeFtdi& operator=(const FakeFtdi&) = delete;

    // The call named by the first word of its record returns status, with
    // text as the library's error text, from its use number `from` (1 = the
    // next use) on.
    void fail(const std::string& call, int status, const std::string& text, int from = 1)
    {
        // Replaces any earlier rule for the call and restarts its use count, so `from` counts from
        // the next use. from = 1 << 30 leaves a rule that is never reached.
        failures_[call] = Failure{status, text, from, 0};
    }
    // The records since the last mark, without the status polls whose number
    // depends on timing.
    std::vector<std::string> recordedSinceMark() const
    {
        std::vector<std::string> out;
        for (size_t i = mark_; i < calls.size(); ++i) {
            if (calls[i] != "modem" && calls[i] != "read") {
                out.push_back(calls[i]);
            }
        }
        return out;
    }
    void mark() { mark_ = calls.size(); }
    int liveContexts() const { return contexts_; }

private:
    // uses counts calls of this name since fail(); the call fails once uses reaches from, and on
    // every use after.
    struct Failure {
        int status;
        std::string text;
        int from;
        int uses;
    };
    std::map<std::string, Failure> failures_;
    // The text the error-string entry returns: that of the last failure produced.
    std::string errorText_;
    size_t mark_ = 0;
    int contexts_ = 0;
    // Writes so far, passed to afterWrite.
    int writes_ = 0;
    const FtUsbCalls* previous_ = nullptr;

    // The single live fake. The table's entries are captureless lambdas and static functions, so
    // they reach it only through here.
    static FakeFtdi*& current()
    {
        static FakeFtdi* fake = nullptr;
        return fake;
    }
    static FakeFtdi& f() { return *current(); }

    // Records the call; its failure status, or ok.
    static int record(const std::string& line, int ok = 0)
    {
        FakeFtdi& fake = f();
        fake.calls.push_back(line);
        // A rule is keyed by the record's first word: "write 513" looks up write, and a record
        // with no space, such as "new", looks up itself.
        auto it = fake.failures_.find(line.substr(0, line.find(' ')));
        // uses grows only for calls with a rule. With from = 2, the first use returns ok, and the
        // second and every later use fail.
        if (it == fake.failures_.end() || ++it->second.uses < it->second.from) {
            return ok;
        }
        fake.errorText_ = it->second.text;
        return it->second.status;
    }
    // findAll stored each chip's address as its libusb_device pointer; this turns the pointer back
    // into the chip.
    static FakeChip& chip(libusb_device* dev) { return *reinterpret_cast<FakeChip*>(dev); }
    static std::string where(const FakeChip& c) { return std::to_string(c.bus) + "/" + std::to_string(c.address); }
    // A serial ending in '#' reads with a new number each time: FT# gives FT1, then FT2.
    static std::string serialRead(FakeChip& c)
    {
        if (c.serial.empty() || c.serial.back() != '#') {
            return c.serial;
        }
        return c.serial.substr(0, c.serial.size() - 1) + std::to_string(++c.serialReads);
    }
    // Does nothing for a null buffer or a size of zero or less; otherwise copies at most size - 1
    // characters and terminates the string.
    static void copy(char* to, int size, const std::string& from)
    {
        if (to && size > 0) {
            std::snprintf(to, static_cast<size_t>(size), "%s", from.c_str());
        }
    }
    // Reads the serial when a serial buffer is given, else the description. A failure of the
    // record wins over the chip's own status, and on either failure nothing is copied.
    static int strings(ftdi_context*, libusb_device* dev, char*, int, char* description, int descriptionSize,
                       char* serial, int serialSize)
    {
        FakeChip& c = chip(dev);
        const bool wantsSerial = serial != nullptr;
        int rc = record(std::string("strings ") + (wantsSerial ? "serial " : "description ") + where(c));
        int own = wantsSerial ? c.serialStatus : c.descriptionStatus;
        if (rc < 0 || own < 0) {
            return rc < 0 ? rc : own;
        }
        copy(description, descriptionSize, c.description);
        copy(serial, serialSize, wantsSerial ? serialRead(c) : "");
        return 0;
    }
    // Records the search, then on success links one node per chip in chips order and returns the
    // chip count; on failure the list is left as given.
    static int findAll(ftdi_context*, ftdi_device_list** list, int vendor, int product)
    {
        int rc = record("find_all " + std::to_string(vendor) + " " + std::to_string(product));
        if (rc < 0) {
            return rc;
        }
        ftdi_device_list** tail = list;
        for (FakeChip& c : f().chips) {
            *tail = new ftdi_device_list{nullptr, reinterpret_cast<libusb_device*>(&c)};
            tail = &(*tail)->next;
        }
        return static_cast<int>(f().chips.size());
    }
    // Deletes every node and leaves *list null.
    static void freeList(ftdi_device_list** list)
    {
        while (*list) {
            ftdi_device_list* next = (*list)->next;
            delete *list;
            *list = next;
        }
    }
    // Names the context's detach mode in the records, so tests can see whether the kernel driver
    // is to be bound again at close.
    static const char* detachMode(ftdi_context* ctx)
    {
        return ctx->module_detach_mode == AUTO_DETACH_REATACH_SIO_MODULE ? "reattach" : "stays-detached";
    }

    // Built once; its entries follow the member order of FtUsbCalls, as aggregate initialisation
    // requires.
    static const FtUsbCalls& table()
    {
        static const FtUsbCalls t = {
            []() -> ftdi_context* {
                record("new");
                // Counts live contexts, so tests can check that each new is matched by a free.
                ++f().contexts_;
                return new ftdi_context{};
            },
            [](ftdi_context* ctx) {
                record("free");
                --f().contexts_;
                delete ctx;
            },
            []() { return ftdi_version_info{1, 5, 0, "1.5", "fake"}; },
            [](ftdi_context*) { return f().errorText_.c_str(); },
            findAll,
            freeList,
            [](libusb_device* dev, libusb_device_descriptor* d) {
                *d = libusb_device_descriptor{};
                // Every chip reports the same vendor; only product and release differ.
                d->idVendor = 0x0403;
                d->idProduct = chip(dev).product;
                d->bcdDevice = chip(dev).release;
                return 0;
            },
            [](libusb_device* dev) { return chip(dev).bus; },
            [](libusb_device* dev) { return chip(dev).address; },
            strings,
            [](ftdi_context* ctx, uint8_t bus, uint8_t address) {
                // The record holds bus/address and the detach mode set on the context before the
                // open.
                return record("open " + std::to_string(bus) + "/" + std::to_string(address) + " " + detachMode(ctx));
            },
            [](ftdi_context* ctx) { return record(std::string("close ") + detachMode(ctx)); },
            [](ftdi_context*) { return record("reset"); },
            [](ftdi_context*) { return record("purge"); },
            [](ftdi_context*, unsigned char mask, unsigned char mode) {
                // Only a reset with mask 0 is named; every other mode is recorded as bitmode
                // other.
                return record(mode == BITMODE_RESET && mask == 0 ? "bitmode reset" : "bitmode other");
            },
            [](ftdi_context*, int flow) {
                return record(flow == SIO_DISABLE_FLOW_CTRL ? "flowctrl off" : "flowctrl on");
            },
            [](ftdi_context*, int state) { return record("rts " + std::to_string(state)); },
            [](ftdi_context*, unsigned char ms) { return record("latency " + std::to_string(ms)); },
            [](ftdi_context*, int baud) { return record("baud " + std::to_string(baud)); },
            [](ftdi_context*, ftdi_bits_type b, ftdi_stopbits_type s, ftdi_parity_type p) {
                return record("line " + std::to_string(b) + (p == NONE ? "N" : "P") + (s == STOP_BIT_2 ? "2" : "1"));
            },
            [](ftdi_context*, const unsigned char*, int count) {
                // A write that succeeds returns the byte count, not 0, and afterWrite runs after
                // the record even when the write failed.
                const int rc = record("write " + std::to_string(count), count);
                if (f().afterWrite) {
                    f().afterWrite(++f().writes_);
                }
                return rc;
            },
            [](ftdi_context*, unsigned char*, int) { return record("read"); },
            [](ftdi_context*, unsigned short* status) {
                *status = 0x6000;  // transmitter empty, holding register empty
                return record("modem");
            },
        };
        return t;
    }
};
