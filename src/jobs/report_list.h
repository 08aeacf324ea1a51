// A report that lists items (device UIDs, or lines of text) under a head
// line and fits the message slot: when the list would not fit, as many items
// as fit are listed and a last line says how many more were left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The last line of a cut list, with the number of items left out.
inline constexpr const char* REPORT_MORE_FORMAT = " ... and %d more\n";

// Writes head, then each item formatted with itemFormat (one printf
// conversion of an unsigned int), into text of size bytes: the whole list
// when it fits, else the first items that fit together with the line saying
// how many more there are. Returns the number of items listed. The head must
// leave room for that line.
int report_list(char* text, size_t size, const char* head, const char* itemFormat, const uint32_t* items, int count);
// The same for items already written as lines (each ending in a newline):
// the number of lines listed.
int report_lines(char* text, size_t size, const char* head, const std::vector<std::string>& lines);
