/*
 * Writes six address bytes as dash-separated hex pairs, exactly filling kMacTextRoom with the
 * terminator.
 */
#include "sysinfo/mac_text.h"

#include <cstdio>

void sysinfo_FormatMac(const uint8_t* address, char* text) {
  std::snprintf(text, kMacTextRoom, "%02X-%02X-%02X-%02X-%02X-%02X", address[0], address[1],
                address[2], address[3], address[4], address[5]);
}
