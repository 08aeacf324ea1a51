// The device window of the service program: the devices in the registry
// (UID, kind, DMX address, firmware version, DALI lamp count, patch enable),
// refreshed while it is open, beside the device-command buttons "Discovery",
// "Read all setup", "Setup device", "DALI list", "Randomize all DALI", the
// "Patch setup" button and "Identify", above a progress bar for the
// discovery (the devices found so far and the seconds it has run, then the
// setups read). Selecting a row selects that device (selected_dev) for the
// buttons that need one; those are insensitive while none is selected,
// "Randomize all DALI" while no converter is listed, and every button is
// while the discovery job runs. The list's columns are as wide as their
// titles and cells. It is the program's main
// window (`window` of the GUI state): message boxes and the DALI window open
// over it. GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "devices/devices.h"
#include "devices/discovery_job.h"

constexpr int DEVICE_LIST_COLUMNS = 6;
constexpr guint DEVICE_WINDOW_TICK_MS = 100;

// Builds the window, runs the toolkit's main loop until it is closed (or
// closes itself because the program was asked to stop) and lets a discovery
// still running finish (saying so on out); returns the exit status.
int service_window_run(FILE* out);
// Builds and shows the window and starts its timer, without running the main
// loop; registers the calling thread as the GUI thread.
GtkWidget* serviceWindow_build();
// The timer's tick: shows a pending message, the discovery's progress,
// refreshes the list and sets the buttons' sensitivity. Always TRUE.
gboolean serviceWindow_tick(gpointer data);
// The list and the "Identify" button of the window built last.
GtkCList* serviceWindow_list();
GtkWidget* serviceWindow_identifyButton();

// The six cell texts of a record's row, each of at most 15 characters; of a
// device whose setup is not read yet (the discovery is still searching), the
// UID and empty cells.
void serviceWindow_rowTexts(const dev_record& record, char (&cells)[DEVICE_LIST_COLUMNS][16], bool setupRead = true);
// The progress bar's text for where the discovery job stands: "Discovery: 3
// devices found, 12 s", "Reading setups: 2 of 3", or empty when no job runs.
std::string serviceWindow_progressText(const DiscoveryProgress& progress);

// "Identify" for the selected device; tells the user whether it answered.
void serviceWindow_identifyAction();
// "Randomize all DALI": asks first, naming the number of listed converters,
// then tells every converter to give its lamps new long addresses.
void serviceWindow_randomizeAction();
// "Setup device" for the selected device: the setup dialog.
void serviceWindow_setupAction();
