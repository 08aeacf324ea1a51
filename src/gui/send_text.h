// Reading the texts of the shutter setup panel for "Send": the level entry as
// one level and the address entry as a list of DMX start addresses.
#pragma once

#include <cstddef>
#include <string>

// Level read from text: its decimal value when that is in 0..255, 0 for a
// number outside that range, -1 when the text holds no number at all (empty,
// or not beginning with one).
int sendText_level(const char* text);

// Address list read from text, numbers being runs of digits and anything else
// separating them. Stores each number in order as an address: its value when
// in 1..512, else -1 (all devices). Stores at most capacity addresses and
// returns how many numbers the text holds.
int sendText_addresses(const char* text, int* addresses, int capacity);

// The sentence that says where a level did not go out: "level 128 did not go
// out to 1, 5, 9." (-1 stands for all shutters). It fits in size - 1
// characters: the addresses that do not fit are counted instead, as in
// "level 7 did not go out to 1, 2 and 40 more.". Empty when not even the
// count fits.
std::string sendText_notSent(size_t size, int level, const int* addresses, int count);
