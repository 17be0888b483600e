// Registry reads under HKEY_LOCAL_MACHINE, in the shape of the Win32 calls (open a key, query a
// value into a byte buffer, close). On a host the values come from a provider: the virtual
// controller registers its description's values; without one, values are looked up in the
// environment as BRIX_REG_<key>_<name> (UTF-8 text; see docs/sysinfo.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "BrixSDK_CE.h"

// Looks up a text value; true with the UTF-8 text in text (room bytes, terminator included).
using RegistryProvider = bool (*)(const char* key, const char* name, char* text, size_t room);

// Installs the provider (nullptr: the environment). Thread-safe.
void platform_SetRegistryProvider(RegistryProvider provider);

struct PlatformRegKey;

// Opens the key path under HKEY_LOCAL_MACHINE for reading (KEY_READ on Win32); nullptr when it
// does not exist.
PlatformRegKey* platform_RegOpenKey(const KOR_WCHAR* path);
// Reads the value name as wide text with its terminator into buffer. *size is the room in bytes
// before the call and the bytes stored after it. False when there is no such value or it does not
// fit (the buffer is then left as it was).
bool platform_RegQueryValue(PlatformRegKey* key, const KOR_WCHAR* name, uint8_t* buffer,
                            uint32_t* size);
void platform_RegCloseKey(PlatformRegKey* key);
