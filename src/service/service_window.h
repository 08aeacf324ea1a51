// The device window of the service program: the devices in the registry,
// refreshed while it is open, with the device-command buttons.
#pragma once

// Builds the window, runs the toolkit's main loop until it is closed;
// returns the exit status.
int service_window_run();
