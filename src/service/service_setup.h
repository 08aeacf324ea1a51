// The service program's setup: reads a device's setup, and writes the items
// given, reading them back.
//
// A write carries only the items known: those the device's last setup answer
// carried (dev_record::reported) and those the user gave. An item the device
// does not report is never written from what the registry happens to hold
// (0 for a device never heard with it), so a write of one item changes
// nothing else. A given item that the read-back does not carry cannot be
// confirmed: the write then ends with SERVICE_MISMATCH naming it.
#pragma once

#include <cstdint>
#include <string>

#include "devices/app_setup.h"
#include "devices/devices.h"
#include "service/service_commands.h"

void service_setup(const ServiceRequest& r, ServiceReport& rep);

// The setup values a record holds.
setup_values service_setupOf(const dev_record& record);
// The writable items (DevSetupItem bits) in which two sets of values differ.
uint16_t service_setupChanged(const setup_values& from, const setup_values& to);
// "addr, display" of the DevSetupItem bits in items, by their command-line
// names.
std::string service_itemNames(uint16_t items);
// "limit=7,0 loss=3": the items of `items` with their values, as the command
// line takes them.
std::string service_itemValues(uint16_t items, const setup_values& values);
// Writes the items of `items` with their values, reads the setup back and
// compares each written item with what the device reports now: SERVICE_OK,
// SERVICE_SILENT or SERVICE_MISMATCH (an item reads back otherwise, or is
// not reported back) with the reason in error.
int service_writeSetup(uint32_t uid, const setup_values& values, uint16_t items, std::string& error);
