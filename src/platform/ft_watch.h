// Telling the technician when a cable stops working: at the first I/O error
// of an opened cable one line on standard error names the cable, the call and
// the cause; the cable's later errors are not told again.
#pragma once

#include "platform/ft_api.h"

class FtBackend;

// The cable with this serial number is open under handle.
void ft_watchOpened(FT_HANDLE handle, const char* serial);
// The handle is closed; a cable opened again under it is watched afresh.
void ft_watchClosed(FT_HANDLE handle);
// Returns st, the result of call on handle; tells the first FT_IO_ERROR of
// the cable, with the cause the backend gives.
FT_STATUS ft_watchResult(FtBackend& backend, FT_HANDLE handle, const char* call, FT_STATUS st);
// How many cable failures have been told so far in the process (each after
// its line was printed). Any thread may ask.
int ft_watchFailures();
// While on, a cable failure, once told, also asks the running job to stop
// (os_stopRequest): the job ends at its next frame or poll instead of
// retrying a dead cable. Off at the start.
void ft_watchStopOnFailure(bool on);
