// The FT backend of the simulated DMX line: cables "SIM0000", "SIM0001", ...
// of which cable 0 carries the simulated devices.
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "platform/ft_backend.h"
#include "platform/os_signal.h"
#include "platform/os_time.h"
#include "sim/sim_world.h"

namespace {

// On the virtual clock every status query lets this much simulated time pass,
// so that a loop polling the status without sleeping still moves time.
constexpr int64_t STATUS_STEP_NS = 20000;
constexpr uint32_t SIM_LIBRARY_VERSION = 0x00010000;
constexpr uint32_t LOWEST_BAUD = 183;
constexpr uint32_t HIGHEST_BAUD = 3000000;
constexpr int STOP_SIGNAL_WAIT_MS = 2000;

// A handle names the description it was opened under and the cable's index.
FT_HANDLE makeHandle(unsigned generation, size_t index)
{
    const uintptr_t value = (static_cast<uintptr_t>(generation) << 8) | (index + 1);
    return reinterpret_cast<FT_HANDLE>(value);
}

SimCable* cableOf(SimWorld& w, FT_HANDLE handle)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    const size_t index = (value & 0xFF) - 1;
    if ((value >> 8) != w.generation || index >= w.cables.size() || !w.cables[index]->open) {
        return nullptr;
    }
    return w.cables[index].get();
}

class SimBackend : public FtBackend {
public:
    FT_STATUS list(std::vector<FtCableInfo>& cables) override;
    FT_STATUS open(const char* serial, FT_HANDLE* handle) override;
    FT_STATUS close(FT_HANDLE handle) override;
    FT_STATUS reset(FT_HANDLE handle) override;
    FT_STATUS setTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override;
    FT_STATUS setBaudRate(FT_HANDLE handle, uint32_t baud) override;
    FT_STATUS setDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits, uint8_t parity) override;
    FT_STATUS write(FT_HANDLE handle, const uint8_t* bytes, uint32_t count, uint32_t* written) override;
    FT_STATUS read(FT_HANDLE handle, uint8_t* bytes, uint32_t count, uint32_t* got) override;
    FT_STATUS status(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes) override;
    std::string lastError(FT_HANDLE handle) override;
    uint32_t libraryVersion() override { return SIM_LIBRARY_VERSION; }
};

FT_STATUS SimBackend::list(std::vector<FtCableInfo>& cables)
{
    auto lock = sim_lock();
    cables.clear();
    const SimWorld& w = sim_world();
    for (size_t i = 0; i < w.cables.size(); ++i) {
        if (w.cables[i]->unplugged) {
            continue;  // a pulled cable is gone from the bus
        }
        FtCableInfo info;
        info.serial = w.cables[i]->serial;
        info.description = "Simulated DMX line";
        info.locId = static_cast<uint32_t>(i + 1);
        cables.push_back(info);
    }
    return FT_OK;
}

FT_STATUS SimBackend::open(const char* serial, FT_HANDLE* handle)
{
    auto lock = sim_lock();
    SimWorld& w = sim_world();
    for (size_t i = 0; i < w.cables.size(); ++i) {
        SimCable& c = *w.cables[i];
        if (c.serial != serial) {
            continue;
        }
        ++c.opens;
        c.unplugged = c.unplugged || (c.unplugOpen && c.opens >= c.unplugOpen);
        if (c.unplugged) {
            return FT_DEVICE_NOT_FOUND;
        }
        if (c.open) {
            return FT_DEVICE_NOT_OPENED;
        }
        c.open = true;
        c.baud = 9600;
        c.readTimeoutMs = 0;
        *handle = makeHandle(w.generation, i);
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

// Runs act(world, cable) under the lock when the handle names an open cable.
template <class Act>
FT_STATUS withCable(FT_HANDLE handle, Act act)
{
    auto lock = sim_lock();
    SimWorld& w = sim_world();
    SimCable* c = cableOf(w, handle);
    return c ? act(w, *c) : FT_INVALID_HANDLE;
}

FT_STATUS SimBackend::close(FT_HANDLE handle)
{
    return withCable(handle, [](SimWorld& w, SimCable& c) {
        c.line.advance(sim_now(w));
        c.open = false;
        sim_saveState(w);
        return FT_OK;
    });
}

FT_STATUS SimBackend::reset(FT_HANDLE handle)
{
    return withCable(handle, [](SimWorld& w, SimCable& c) {
        c.line.purge(sim_now(w));
        return FT_OK;
    });
}

FT_STATUS SimBackend::setTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t)
{
    return withCable(handle, [readMs](SimWorld&, SimCable& c) {
        c.readTimeoutMs = readMs;
        return FT_OK;
    });
}

FT_STATUS SimBackend::setBaudRate(FT_HANDLE handle, uint32_t baud)
{
    return withCable(handle, [baud](SimWorld&, SimCable& c) {
        if (baud < LOWEST_BAUD || baud > HIGHEST_BAUD) {
            return FT_INVALID_BAUD_RATE;
        }
        c.baud = baud;
        return FT_OK;
    });
}

// The simulated wire carries 8N2 characters only.
FT_STATUS SimBackend::setDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits, uint8_t parity)
{
    return withCable(handle, [=](SimWorld&, SimCable&) {
        const bool is8N2 = bits == FT_BITS_8 && stopBits == FT_STOP_BITS_2 && parity == FT_PARITY_NONE;
        return is8N2 ? FT_OK : FT_INVALID_PARAMETER;
    });
}

// The program stops itself (outside the line's lock) as Ctrl-Z would. A
// signal sent to it while it is stopped may land on any of its threads; the
// write returns only once the handler has taken it, so that the job sees it
// at its next look, as if it had come during this write. Without a signal it
// returns after STOP_SIGNAL_WAIT_MS.
void stopHere()
{
    const int before = os_signalsTaken();
    kill(getpid(), SIGSTOP);
    for (int ms = 0; ms < STOP_SIGNAL_WAIT_MS && os_signalsTaken() == before; ++ms) {
        usleep(1000);
    }
}

// From the unplug write on, the cable is gone for good: the write fails, and
// the cable is listed no more and does not open again.
FT_STATUS SimBackend::write(FT_HANDLE handle, const uint8_t* bytes, uint32_t count, uint32_t* written)
{
    *written = 0;
    bool stopsHere = false;
    const FT_STATUS st = withCable(handle, [=, &stopsHere](SimWorld& w, SimCable& c) {
        ++c.writes;
        c.unplugged = c.unplugged || (c.unplugAfter && c.writes >= c.unplugAfter);
        if (c.unplugged) {
            return FT_IO_ERROR;
        }
        c.line.write(sim_now(w), c.baud, bytes, count);
        *written = count;
        stopsHere = std::find(c.stopAfter.begin(), c.stopAfter.end(), c.writes) != c.stopAfter.end();
        return FT_OK;
    });
    if (stopsHere) {
        stopHere();
    }
    return st;
}

FT_STATUS SimBackend::status(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes)
{
    if (os_clockIsVirtual()) {
        os_sleepUntil(os_counter() + STATUS_STEP_NS * os_counterFrequency() / 1000000000);
    }
    return withCable(handle, [=](SimWorld& w, SimCable& c) {
        if (c.unplugged) {
            return FT_IO_ERROR;
        }
        const int64_t now = sim_now(w);
        *rxBytes = c.line.rxCount(now);
        *txBytes = c.line.txCount(now);
        return FT_OK;
    });
}

// Waits until count bytes are waiting or the read time-out has passed, then
// takes what is there.
FT_STATUS SimBackend::read(FT_HANDLE handle, uint8_t* bytes, uint32_t count, uint32_t* got)
{
    *got = 0;
    int64_t deadline = -1;
    for (;;) {
        int64_t wake = 0;
        {
            auto lock = sim_lock();
            SimWorld& w = sim_world();
            SimCable* c = cableOf(w, handle);
            if (!c) {
                return FT_INVALID_HANDLE;
            }
            const int64_t now = sim_now(w);
            if (deadline < 0) {
                deadline = now + static_cast<int64_t>(c->readTimeoutMs) * 1000000;
            }
            if (c->line.rxCount(now) >= count || now >= deadline) {
                *got = c->line.read(now, bytes, count);
                return FT_OK;
            }
            wake = sim_counterAt(w, std::min(deadline, c->line.nextEvent(now)));
        }
        os_sleepUntil(wake);
    }
}

std::string SimBackend::lastError(FT_HANDLE handle)
{
    std::string text;
    withCable(handle, [&text](SimWorld&, SimCable& c) {
        text = c.unplugged ? "the simulated cable has been unplugged" : "";
        return FT_OK;
    });
    return text;
}

}  // namespace

FtBackend& ft_simBackend()
{
    static SimBackend backend;
    return backend;
}
