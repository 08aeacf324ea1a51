/*
 * Checks the chosen cable before any command and separates the program's own output from the
 * library's diagnostic prints. line_useCable opens the cable once as a test and closes it again.
 * line_divertDiagnostics rewires descriptor 1 to standard error or /dev/null, and keeps a
 * duplicate of the old standard output for the program's own output.
 */
#include "service/service_line.h"

#include <fcntl.h>
#include <unistd.h>

#include "driver/ftdi.h"
#include "protocol/cable.h"
#include "service/service_cli.h"

int line_useCable(int index, std::string& error)
{
    cable_setIndex(index);
    const int attached = readDevices();
    if (attached == 0) {
        error = "OUTPUT DEVICE NOT FOUND: no cable is attached";
        return SERVICE_SILENT;
    }
    if (index >= attached) {
        error = "cable " + std::to_string(index) + " is not attached (" + std::to_string(attached) +
                (attached == 1 ? " cable found: cable 0)" : " cables found: 0 to " + std::to_string(attached - 1) + ")");
        return SERVICE_SILENT;
    }
    const int opened = openDeviceFTDI(index);
    // A result other than the requested index counts as the cable not opening.
    if (opened != index) {
        error = "cable " + std::to_string(index) + " is attached but cannot be opened (see docs/hardware.md)";
        return SERVICE_SILENT;
    }
    closeDevice();
    return 0;
}

FILE* line_divertDiagnostics(bool verbose)
{
    // Flushed first, so text already buffered for standard output reaches the real output before
    // descriptor 1 is moved.
    std::fflush(stdout);
    const int own = dup(STDOUT_FILENO);
    const int sink = verbose ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY);
    // If either duplicate cannot be made, nothing is redirected and stdout serves both the
    // program's output and the diagnostics.
    if (own < 0 || sink < 0) {
        return stdout;
    }
    dup2(sink, STDOUT_FILENO);
    close(sink);
    FILE* out = fdopen(own, "w");
    return out ? out : stdout;
}
