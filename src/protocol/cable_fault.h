// Telling the user of a window that the cable failed: a missing or pulled
// cable shows on standard error by itself (the FT layer and the port driver
// say so), which a window started from the desktop never shows. Each fault is
// told once in the window's message box, by the action that met it or else by
// the window's timer, however many requests it spoiled.
#pragma once

#include <string>

// The message for a cable fault of the link's cable: "Cable N failed: WHAT Is
// it still plugged in?", or "Cable N cannot be opened: WHAT Is it plugged
// in?" when the link's last open failed. what is a sentence, full stop
// included.
std::string cableFault_text(const char* what);

// The faults seen so far count as told.
void cableFault_told();

// When the link's cable is lost (cable_lost): posts cableFault_text(what) as
// an error, counts the faults so far as told and returns true; else false.
// For an action that met the fault and says what it could not do.
bool cableFault_tell(const char* what);

// The window's timer: when faults were seen since the last told, posts the
// plain message that what was being sent did not go out, and counts them as
// told. Several faults between two calls make one message. True when it
// posted.
bool cableFault_tellUntold();
