// The working widgets of the main window and their actions, all on the GUI
// thread: the "DMX shutter setup" panel (a list of DMX start addresses, a
// level and "Send"), "Send 0" and "Send 255" for all shutters, "Update FW"
// with its file chooser, and "DMX" for the DMX console.
//
// Also the device-command buttons, which the main window does not place (a
// device window does): "Discovery" (the job of devices/discovery_job.h),
// "Read all setup", "Setup device", "DALI list" and "Randomize all DALI".
// While a background job runs they do nothing, like the main buttons.
#pragma once

#include <gtk/gtk.h>

// The "DMX shutter setup" frame with its labels, entries and "Send".
GtkWidget* getSetupDMX();
// The address list entry and the level entry, validated as they are edited.
GtkWidget* getEntryTxtAddr(const char* text, int maxLength);
GtkWidget* getEntryTxtValue(const char* text, int maxLength);

// The buttons, each built on the first call and the same widget afterwards.
GtkWidget* getButtonSend();
GtkWidget* getButtonSet0();
GtkWidget* getButtonSet255();
GtkWidget* getButtonUpdateFw();
GtkWidget* getButtonDmxConsole();

// The "clicked" actions.
// Sends the level to each listed address (50 ms apart), or to all shutters
// when the list is empty. With no level entered it sends nothing and tells
// the user.
void buttonSendValueAction();
void buttonSend0Action();
void buttonSend255Action();
// Asks for a firmware file and starts the transfer job with it.
void buttonUpdateFWAction();
// Runs the DMX console until it is closed.
void buttonDmxConsoleAction();

// Sensitivity of "Update FW", "DMX", "Send 0", "Send 255" and "Send".
void buttonsEnable(gboolean enable);

// The device-command buttons, each built on the first call.
GtkWidget* getButtonDiscovery();
GtkWidget* getButtonRead();
GtkWidget* getButtonEdit();
GtkWidget* getButtonDali();
GtkWidget* getButtonRandomize();

// Reads the setup of every known device; when some did not answer, posts an
// error listing their UIDs (cut to what the message slot holds, with the
// number left out). Posts nothing when all answered.
void buttonReadAction();
// "Setup device": does nothing.
void buttonEditAction();
// Reads the DALI list of the selected device (selected_dev), then opens the
// DALI window for it over the main window. Nothing while none is selected.
void buttonDaliAction();
// Makes every converter give its DALI lamps new random long addresses.
void buttonRandomizeAction();
// Bound to no button: starts a DALI search on every converter.
void buttonSearchAction();
// Bound to no button: does nothing.
void buttonInfoAction();

// Sensitivity of the device-command buttons that exist; for a window that
// places them and locks them while a background job runs.
void deviceButtonsEnable(gboolean enable);
