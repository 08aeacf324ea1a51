// Watches the line while a command runs:
//  - a cable that fails (pulled out, or an I/O error) or that the command
//    cannot open (missing) ends the command at once: the device commands
//    would otherwise go on retrying a dead cable for many seconds, minutes
//    for a DALI list read. The failing call itself asks the command to stop
//    (ft_watchStopOnFailure); the command ends at its next frame or poll
//    through its normal path, which closes the cable and lets the program's
//    exit write the simulated line's files;
//  - on a terminal, a progress line on standard error, from a thread of its
//    own that keeps real time (it takes no part in a virtual clock).
// The command's thread stops the monitor (monitor_stop joins it) before it
// prints its outcome.
#pragma once

enum class ProgressKind {
    None,
    Discovery,  // the devices the running discovery found so far (in the registry) and the seconds
    Elapsed,    // seconds since the start
};

// Starts watching; cable failures told before this call do not count.
// label names the step in the progress line.
void monitor_start(const char* label, ProgressKind progress);
// Changes what the progress line shows.
void monitor_progress(const char* label, ProgressKind progress);
// Stops the thread and clears the progress line.
void monitor_stop();
// Whether the cable failed, or an open of it failed, since monitor_start.
bool monitor_cableLost();
