// The service program's hold on the line: the check that the chosen cable is
// attached and opens, made before any command, and the separation of the
// program's own output from the library's diagnostic lines.
#pragma once

#include <cstdio>
#include <string>

// Makes cable `index` the one the device commands open, and checks that it
// is attached and opens (it is closed again: every device command opens it
// for itself). 0 when it does; else SERVICE_SILENT with the reason in error.
int line_useCable(int index, std::string& error);

// The library prints diagnostic lines on standard output. From this call on
// they go to standard error (verbose) or nowhere, and the program's own
// output goes to the returned stream, which is what standard output was.
FILE* line_divertDiagnostics(bool verbose);
