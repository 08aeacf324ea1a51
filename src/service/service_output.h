// What the service program prints of a command's report: plain text for a
// technician, or one JSON document for scripts, on the program's own output;
// and the line that says what went wrong, on standard error.
#pragma once

#include <cstdio>
#include <string>

#include "service/service_commands.h"

void output_text(FILE* out, const ServiceReport& rep);
// One JSON document, ended by a newline.
void output_json(FILE* out, const ServiceReport& rep);
// The JSON document as text, without the newline.
std::string output_jsonText(const ServiceReport& rep);
// "obscuron-service: warning: WARNING" for each warning, then
// "obscuron-service: ERROR" when the report failed.
void output_error(FILE* err, const ServiceReport& rep);
// Where notes go that must be seen before a step is taken (the UID a device
// is about to get): the program's output in text mode, standard error with
// --json, whose output is the one document. Until this is called, nowhere.
void output_notesTo(FILE* out, bool json);
// Prints one note line.
void output_note(const std::string& text);
// The version text of a record ("1.3").
std::string output_version(const dev_record& r);
// The text of a loss-of-DMX mode: "0 (HOLD)".
std::string output_loss(int lossMode);
// The patched elements of a record, "0:20,1:21" ("-" when none).
std::string output_patchList(const dev_record& r);
