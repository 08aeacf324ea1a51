// Stopping a job from outside. Ctrl-C (SIGINT), a closed terminal or ssh
// session (SIGHUP) and a logout or shutdown (SIGTERM) ask the running job to
// stop: it looks at the request between frames and polls, finishes the frame
// it is writing, ends through its normal path (the cable is closed, with its
// latency timer restored and the kernel's serial driver bound again; the
// simulated line's files are written) and the program then ends with status
// 128 + the signal. SIGPIPE is ignored: a write to a closed standard output
// fails with EPIPE and the job goes on without its output.
//
// A job that must not be cut off lightly (a firmware transfer) holds Ctrl-C:
// while it holds, the first SIGINT only prints the job's warning and a second
// one stops. SIGTERM and SIGHUP stop at once all the same: nobody is left on
// the terminal to read a warning, and SIGKILL soon follows SIGTERM.
//
// The handler only sets atomics (and writes the warning with write(2)), so
// it is safe whichever thread the signal lands on.
#pragma once

// Installs the handlers and ignores SIGPIPE. Called first thing by main.
void os_signalInstall();
// The signal that asked the job to stop; 0 while none did.
int os_stopSignal();
// Whether the running job should stop: a signal asked it to, or
// os_stopRequest was called.
bool os_stopRequested();
// Asks the running job to stop without a signal (the cable watch, when the
// cable failed).
void os_stopRequest();
// While warning is not null, the first SIGINT writes it to standard error
// (one line, the newline included) and stops nothing; a second SIGINT stops.
// Null ends the hold. The text must outlive the hold.
void os_signalHoldInterrupt(const char* warning);
// How many SIGINT, SIGTERM and SIGHUP the handler has taken, warnings
// included; a change shows that what the signal did is in place.
int os_signalsTaken();
// "SIGINT", "SIGTERM" or "SIGHUP"; "a signal" for any other.
const char* os_signalName(int sig);
// Forgets every request and puts back the default actions (tests).
void os_signalReset();
