// One kind of cable behind the FT_* calls. ft_api.cpp picks one backend for the
// process and forwards every call to it; nothing above the FT_* calls knows
// which one is attached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ft_api.h"

struct FtCableInfo {
    std::string serial;       // at most 15 characters are reported
    std::string description;  // at most 63 characters are reported
    uint32_t type = 0;
    uint32_t id = 0;          // USB vendor id << 16 | product id
    uint32_t locId = 0;
};

class FtBackend {
public:
    virtual ~FtBackend() = default;
    // The attached cables, in list order; FT_OK or an error status.
    virtual FT_STATUS list(std::vector<FtCableInfo>& cables) = 0;
    virtual FT_STATUS open(const char* serial, FT_HANDLE* handle) = 0;
    virtual FT_STATUS close(FT_HANDLE handle) = 0;
    virtual FT_STATUS reset(FT_HANDLE handle) = 0;
    virtual FT_STATUS setTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) = 0;
    virtual FT_STATUS setBaudRate(FT_HANDLE handle, uint32_t baud) = 0;
    virtual FT_STATUS setDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stopBits,
                                             uint8_t parity) = 0;
    virtual FT_STATUS write(FT_HANDLE handle, const uint8_t* bytes, uint32_t count, uint32_t* written) = 0;
    virtual FT_STATUS read(FT_HANDLE handle, uint8_t* bytes, uint32_t count, uint32_t* got) = 0;
    virtual FT_STATUS status(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes) = 0;
    // Why the last call on the cable failed, in words; empty when unknown.
    virtual std::string lastError(FT_HANDLE) { return {}; }
    virtual uint32_t libraryVersion() = 0;
};

// The backends. Each returns one process-wide instance.
FtBackend& ft_usbBackend();
FtBackend& ft_simBackend();

// Chooses the backend for the FT_* calls: "usb" or "sim". Without a call, the
// first FT_* call chooses from OBSCURON_CABLE (default "usb"). Returns false
// for an unknown name.
bool ft_selectBackend(const std::string& name);
