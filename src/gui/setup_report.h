// The report of "Read all setup": the devices that did not answer, one UID a
// line, under a two-line head. It must fit the message slot: the UIDs that do
// not fit are left out, and a last line says how many.
#pragma once

#include <cstddef>
#include <cstdint>

// The head of the report (39 characters).
inline constexpr char SETUP_REPORT_HEAD[] = "Read setup:\n Device(s) not responding:\n";

// Writes the head, then " %X\n" for each UID of failed[0..count-1] in order,
// into text (size bytes, terminated). When the whole list does not fit, lists
// as many as fit together with the closing line " ... and N more.\n", N being
// the UIDs left out. Returns N (0 when all are listed).
int setupReport_format(char* text, size_t size, const uint32_t* failed, int count);
