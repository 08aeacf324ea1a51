#include "platform/ft_usb_hint.h"

namespace {

// libftdi's statuses of an open by bus and address.
constexpr int GONE = -3;             // device not found, or its configuration failed
constexpr int NOT_OPENED = -4;       // the USB device node could not be opened
constexpr int NOT_CLAIMED = -5;      // another program has claimed the interface
constexpr int NO_PERMISSION = -8;    // the kernel driver could not be detached for lack of permission

constexpr const char* KERNEL_DRIVER =
    " The kernel's serial driver needs no unloading: the program detaches it from the cable itself"
    " and binds it again on close.";

}  // namespace

std::string ftusb_openHint(int rc, bool accessDenied)
{
    std::string hint;
    if (accessDenied || rc == NOT_OPENED || rc == NO_PERMISSION) {
        hint = "No permission to use the cable, or it has been unplugged: install the udev rule"
               " (see docs/hardware.md or man obscuron) and plug the cable in again, or run as root.";
    } else if (rc == NOT_CLAIMED) {
        hint = "Another program holds the cable (another DMX tool, or this program started twice):"
               " close it and try again.";
    } else if (rc == GONE) {
        hint = "The cable is no longer where it was listed: plug it in again and retry.";
    } else {
        hint = "The chip did not answer: unplug the cable, plug it in again and retry.";
    }
    return hint + KERNEL_DRIVER;
}

std::string ftusb_openFailure(const std::string& serial, int rc, const char* libraryText, bool accessDenied)
{
    std::string text = libraryText && *libraryText ? libraryText : "no reason given";
    return "Error: cable " + serial + " not opened: " + text + " (libftdi " + std::to_string(rc) + ")\nHint: " +
           ftusb_openHint(rc, accessDenied) + "\n";
}
