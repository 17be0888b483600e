// Module addresses of the unified I/O functions and of kor_ModuleExists: 4096 and above name the
// remote module (address - 4096) on the port's serial line; anything below names a slot.
#pragma once

#include <cstdint>

#include "BrixSDK_CE.h"
#include "protocol/family.h"

constexpr int32_t kRemoteAddressBase = KOR_REMOTE_ADDRESS_BASE;
// Remote modules answer at every address the command's two hexadecimal digits carry: 0..255.
constexpr int32_t kRemoteModuleCount = KOR_REMOTE_MODULE_COUNT;
static_assert(kRemoteModuleCount == kWidestAddress + 1, "every address a command can carry");

constexpr bool moduleaddress_IsRemote(int32_t address) {
  return address >= kRemoteAddressBase;
}

// The remote module's own address, for an address that moduleaddress_IsRemote accepts.
constexpr int32_t moduleaddress_Remote(int32_t address) {
  return address - kRemoteAddressBase;
}
