// Registry reads on Windows. When the virtual controller has registered a provider, its
// description's values answer (a desktop has no controller keys); otherwise the system registry
// under HKEY_LOCAL_MACHINE does.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/fault_injection.h"
#include "platform/registry.h"

struct PlatformRegKey {
  HKEY system = nullptr;  // a key of the system registry, or
  std::string path;       // the key's UTF-8 path for the provider
};

namespace {

std::atomic<RegistryProvider> gProvider{nullptr};
// Room for one value: the callers' buffer of 1024 bytes and some to spare for texts that do not
// fit, so they are refused whole instead of cut.
constexpr DWORD kValueRoom = 2048;

std::string utf8Of(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], bytes, nullptr, nullptr);
  text.resize(static_cast<size_t>(bytes) - 1);
  return text;
}

// Stores text (bytes long, terminator included) if it fits in *size bytes.
bool store(const void* text, DWORD bytes, uint8_t* buffer, uint32_t* size) {
  if (bytes > *size) return false;
  std::memcpy(buffer, text, bytes);
  *size = bytes;
  return true;
}

bool queryProvider(RegistryProvider provider, const PlatformRegKey& key, const KOR_WCHAR* name,
                   uint8_t* buffer, uint32_t* size) {
  char text[kValueRoom];
  if (!provider(key.path.c_str(), utf8Of(name).c_str(), text, sizeof text)) return false;
  wchar_t wide[kValueRoom];
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, kValueRoom);
  return units > 0 && store(wide, static_cast<DWORD>(units) * sizeof(wchar_t), buffer, size);
}

// Only text values answer; one stored without its terminator gets one.
bool querySystem(HKEY key, const KOR_WCHAR* name, uint8_t* buffer, uint32_t* size) {
  wchar_t text[kValueRoom / sizeof(wchar_t) + 1] = {};
  DWORD type = 0;
  DWORD bytes = kValueRoom;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  DWORD units = bytes / sizeof(wchar_t);
  if (units == 0 || text[units - 1] != L'\0') text[units++] = L'\0';
  return store(text, units * sizeof(wchar_t), buffer, size);
}

}  // namespace

void platform_SetRegistryProvider(RegistryProvider provider) {
  gProvider.store(provider);
}

PlatformRegKey* platform_RegOpenKey(const KOR_WCHAR* path) {
  if (path == nullptr) return nullptr;
  if (gProvider.load() != nullptr) return new PlatformRegKey{nullptr, utf8Of(path)};
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  return new PlatformRegKey{key, std::string()};
}

bool platform_RegQueryValue(PlatformRegKey* key, const KOR_WCHAR* name, uint8_t* buffer,
                            uint32_t* size) {
  if (key == nullptr || name == nullptr || buffer == nullptr || size == nullptr) return false;
  if (fault_Hit(Fault::kRegistryRead)) return false;
  if (key->system != nullptr) return querySystem(key->system, name, buffer, size);
  const RegistryProvider provider = gProvider.load();
  return provider != nullptr && queryProvider(provider, *key, name, buffer, size);
}

void platform_RegCloseKey(PlatformRegKey* key) {
  if (key != nullptr && key->system != nullptr) RegCloseKey(key->system);
  delete key;
}
