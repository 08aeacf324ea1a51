/*
 * Serves the FT_* calls from one backend, picked on first use from OBSCURON_CABLE ("usb" or "sim",
 * else usb) unless ft_selectBackend picked one first. Handle calls check their arguments, call the
 * backend and pass its status through ft_watchResult; opening and closing register and drop
 * handles with the watch. FT_CreateDeviceInfoList stores the cable list, and
 * FT_GetDeviceInfoDetail reads it by index.
 */
#include "platform/ft_api.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/ft_backend.h"
#include "platform/ft_watch.h"

// Once set, later reads take the fast path without the mutex.
static std::atomic<FtBackend*> chosen{nullptr};
static std::mutex choosing;

// Redirects later calls even after a backend was picked; any other name leaves the choice as it
// was and returns false.
bool ft_selectBackend(const std::string& name)
{
    if (name == "usb") {
        chosen = &ft_usbBackend();
    } else if (name == "sim") {
        chosen = &ft_simBackend();
    } else {
        return false;
    }
    return true;
}

// The mutex is taken only while nothing is picked, and the second check stops a thread that waited
// from picking again. An empty or unknown OBSCURON_CABLE falls back to usb, so chosen is set on
// return.
static FtBackend& backend()
{
    FtBackend* b = chosen.load();
    if (b) {
        return *b;
    }
    std::lock_guard<std::mutex> lock(choosing);
    if (!chosen.load()) {
        const char* name = std::getenv("OBSCURON_CABLE");
        if (!name || !*name || !ft_selectBackend(name)) {
            ft_selectBackend("usb");
        }
    }
    return *chosen.load();
}

// Keeps at most size - 1 characters and terminates: a 20-character serial in a 16-byte buffer
// keeps 15.
static void copyText(char* to, size_t size, const std::string& from)
{
    size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

FT_STATUS FT_ListDevices(void* list, void* count, uint32_t flags)
{
    // Only listing all cables by serial is served; list is an array of caller buffers of
    // FT_SERIAL_BUFFER bytes.
    if (!list || !count || flags != (FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER)) {
        return FT_INVALID_PARAMETER;
    }
    std::vector<FtCableInfo> cables;
    FT_STATUS st = backend().list(cables);
    if (st != FT_OK) {
        return st;
    }
    char** buffers = static_cast<char**>(list);
    // n counts the serials copied, which is what count receives, not the cables found.
    uint32_t n = 0;
    for (const FtCableInfo& c : cables) {
        if (!buffers[n]) {
            break;  // the caller's list has no room for more
        }
        copyText(buffers[n], FT_SERIAL_BUFFER, c.serial);
        ++n;
    }
    *static_cast<uint32_t*>(count) = n;
    return FT_OK;
}

FT_STATUS FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle)
{
    // Only opening by serial is served; on success the watch registers the handle with that
    // serial.
    if (!arg || !handle || flags != FT_OPEN_BY_SERIAL_NUMBER) {
        return FT_INVALID_PARAMETER;
    }
    const char* serial = static_cast<const char*>(arg);
    FT_STATUS st = backend().open(serial, handle);
    if (st == FT_OK) {
        ft_watchOpened(*handle, serial);
    }
    return st;
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    if (!handle) {
        return FT_INVALID_HANDLE;
    }
    // The watch drops the handle before the backend closes it, whatever the close returns.
    ft_watchClosed(handle);
    return backend().close(handle);
}

FT_STATUS FT_ResetDevice(FT_HANDLE handle)
{
    // A null handle is refused before backend() is even called.
    return handle ? ft_watchResult(backend(), handle, "FT_ResetDevice", backend().reset(handle)) : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs)
{
    return handle ? ft_watchResult(backend(), handle, "FT_SetTimeouts", backend().setTimeouts(handle, readMs, writeMs))
                  : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, uint32_t baud)
{
    return handle ? ft_watchResult(backend(), handle, "FT_SetBaudRate", backend().setBaudRate(handle, baud))
                  : FT_INVALID_HANDLE;
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits, uint8_t parity)
{
    return handle ? ft_watchResult(backend(), handle, "FT_SetDataCharacteristics",
                                   backend().setDataCharacteristics(handle, bits, stopBits, parity))
                  : FT_INVALID_HANDLE;
}

FT_STATUS FT_Write(FT_HANDLE handle, const void* bytes, uint32_t count, uint32_t* written)
{
    if (!handle) {
        return FT_INVALID_HANDLE;
    }
    // A null buffer is accepted only with a count of zero.
    if (!written || (!bytes && count)) {
        return FT_INVALID_PARAMETER;
    }
    return ft_watchResult(backend(), handle, "FT_Write",
                          backend().write(handle, static_cast<const uint8_t*>(bytes), count, written));
}

FT_STATUS FT_Read(FT_HANDLE handle, void* bytes, uint32_t count, uint32_t* got)
{
    if (!handle) {
        return FT_INVALID_HANDLE;
    }
    if (!got || (!bytes && count)) {
        return FT_INVALID_PARAMETER;
    }
    return ft_watchResult(backend(), handle, "FT_Read", backend().read(handle, static_cast<uint8_t*>(bytes), count, got));
}

FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes, uint32_t* event)
{
    if (!handle) {
        return FT_INVALID_HANDLE;
    }
    if (!rxBytes || !txBytes || !event) {
        return FT_INVALID_PARAMETER;
    }
    FT_STATUS st = ft_watchResult(backend(), handle, "FT_GetStatus", backend().status(handle, rxBytes, txBytes));
    // event is written only on success, and always as 0.
    if (st == FT_OK) {
        *event = 0;
    }
    return st;
}

FT_STATUS FT_GetLibraryVersion(uint32_t* version)
{
    if (!version) {
        return FT_INVALID_PARAMETER;
    }
    *version = backend().libraryVersion();
    return FT_OK;
}

// The cable details FT_CreateDeviceInfoList took; FT_GetDeviceInfoDetail
// reads them without listing the cables again.
static std::mutex infoLock;
static std::vector<FtCableInfo> infoList;

FT_STATUS FT_CreateDeviceInfoList(uint32_t* count)
{
    if (!count) {
        return FT_INVALID_PARAMETER;
    }
    std::vector<FtCableInfo> cables;
    FT_STATUS st = backend().list(cables);
    if (st != FT_OK) {
        return st;
    }
    *count = static_cast<uint32_t>(cables.size());
    // The list is replaced whole under the lock; a failed listing above keeps the previous one.
    std::lock_guard<std::mutex> lock(infoLock);
    infoList = std::move(cables);
    return FT_OK;
}

FT_STATUS FT_GetDeviceInfoDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id,
                                 uint32_t* locId, char* serial, char* description, FT_HANDLE* handle)
{
    std::lock_guard<std::mutex> lock(infoLock);
    // Before any FT_CreateDeviceInfoList the list is empty, so every index is refused.
    if (index >= infoList.size()) {
        return FT_DEVICE_NOT_FOUND;
    }
    const FtCableInfo& c = infoList[index];
    // Each null output pointer is skipped; flags and handle always come back as 0 and null.
    if (flags) *flags = 0;
    if (type) *type = c.type;
    if (id) *id = c.id;
    if (locId) *locId = c.locId;
    // Serial and description are cut to 15 and 63 characters, so the buffers must hold 16 and 64
    // bytes.
    if (serial) copyText(serial, 16, c.serial);
    if (description) copyText(description, 64, c.description);
    if (handle) *handle = nullptr;
    return FT_OK;
}
