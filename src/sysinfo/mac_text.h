// The text form of a 6-byte hardware address: "02-1A-2B-3C-4D-5E" (18 bytes with the terminator).
#pragma once

#include <cstdint>

constexpr int kMacTextRoom = 18;

void sysinfo_FormatMac(const uint8_t* address, char* text);
