// Network adapters and their hardware addresses, in the shape of the Win32 calls: start sockets,
// ask the size of the adapter list, fetch the list into a buffer of that size, clean up. On a
// POSIX host the list comes from getifaddrs: every interface with a 6-byte hardware address
// except loopback, ordered by interface index.
#pragma once

#include <cstdint>

constexpr uint32_t kAdaptersOk = 0;
constexpr uint32_t kAdaptersBufferOverflow = 111;  // ERROR_BUFFER_OVERFLOW
constexpr uint32_t kAdaptersNoData = 232;          // ERROR_NO_DATA

struct PlatformAdapterInfo {
  PlatformAdapterInfo* next = nullptr;
  uint32_t addressLength = 0;
  uint8_t address[8] = {};
};

// Starts socket use with version (0x0101 = 1.1); false on failure. Balanced by a cleanup.
bool platform_SocketsStartup(uint16_t version);
void platform_SocketsCleanup();
// Fills buffer (size bytes) with the adapter list. With too small a buffer (or none) returns
// kAdaptersBufferOverflow and the needed size in *size; kAdaptersNoData when there is no adapter.
uint32_t platform_GetAdaptersInfo(PlatformAdapterInfo* buffer, uint32_t* size);
