// The hex dump of brix mem read, in the form of hexdump -C: offset (0x...), sixteen bytes, their
// printable characters; a run of lines equal to the one before shows as one "*" unless all
// lines are asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"

std::string hexdump_Format(uint32_t address, const std::vector<uint8_t>& bytes, bool squeeze);
// The bytes as one string of hex digit pairs ("DEAD00"), as the JSON of a dump carries them.
std::string hexdump_Text(const std::vector<uint8_t>& bytes);
// Prints bytes of memory read at address: the dump as text, or its JSON (memory, address, length,
// data).
void hexdump_Print(const Options& options, const std::string& memory, uint32_t address,
                   const std::vector<uint8_t>& bytes, bool squeeze);
