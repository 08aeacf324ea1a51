// What a technician is told when a real cable does not open: the library's
// own words and a hint at the likely cause.
#pragma once

#include <string>

// The hint for a failed open with the library's status rc; accessDenied when
// the cable's strings could not be read for lack of permission when listed.
std::string ftusb_openHint(int rc, bool accessDenied);

// The message for the cable with this serial number: the library's text, its
// status and, on a second line, the hint. Ends with a newline.
std::string ftusb_openFailure(const std::string& serial, int rc, const char* libraryText, bool accessDenied);
