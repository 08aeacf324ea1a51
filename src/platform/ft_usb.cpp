// Placeholder backend: lists no cable. Being replaced.
#include "platform/ft_backend.h"

namespace {
class NoCable : public FtBackend {
public:
    FT_STATUS list(std::vector<FtCableInfo>& cables) override { cables.clear(); return FT_OK; }
    FT_STATUS open(const char*, FT_HANDLE*) override { return FT_DEVICE_NOT_FOUND; }
    FT_STATUS close(FT_HANDLE) override { return FT_INVALID_HANDLE; }
    FT_STATUS reset(FT_HANDLE) override { return FT_INVALID_HANDLE; }
    FT_STATUS setTimeouts(FT_HANDLE, uint32_t, uint32_t) override { return FT_INVALID_HANDLE; }
    FT_STATUS setBaudRate(FT_HANDLE, uint32_t) override { return FT_INVALID_HANDLE; }
    FT_STATUS setDataCharacteristics(FT_HANDLE, uint8_t, uint8_t, uint8_t) override { return FT_INVALID_HANDLE; }
    FT_STATUS write(FT_HANDLE, const uint8_t*, uint32_t, uint32_t*) override { return FT_INVALID_HANDLE; }
    FT_STATUS read(FT_HANDLE, uint8_t*, uint32_t, uint32_t*) override { return FT_INVALID_HANDLE; }
    FT_STATUS status(FT_HANDLE, uint32_t*, uint32_t*) override { return FT_INVALID_HANDLE; }
    uint32_t libraryVersion() override { return 0; }
};
}  // namespace

FtBackend& ft_usbBackend()
{
    static NoCable backend;
    return backend;
}
