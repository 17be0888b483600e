// Registry values on a POSIX host: from the registered provider (the virtual controller), else
// from environment variables named BRIX_REG_<key>_<name>. Keys always open; a missing value fails
// the query.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fault_injection.h"
#include "platform/registry.h"

// A key is no more than its path in UTF-8: a query hands path and value name to the lookup, then
// converts the text found to UTF-16 in the caller's buffer. The provider is loaded anew for each
// query, so replacing it also affects keys already open. An opened key belongs to the caller until
// it is closed.
struct PlatformRegKey {
  std::string path;  // UTF-8
};

namespace {

std::atomic<RegistryProvider> gProvider{nullptr};
constexpr size_t kTextRoom = 2048;

// Registry names are plain ASCII on the controller; other characters are kept as UTF-8.
std::string utf8Of(const KOR_WCHAR* wide) {
  std::string text;
  for (; *wide != 0; ++wide) {
    // Each 16-bit unit is encoded by itself, so a surrogate pair becomes two three-byte sequences.
    const uint32_t c = static_cast<uint16_t>(*wide);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string utf16Of(const char* text) {
  std::u16string wide;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && extra == 0) c = 0xFFFD;
    // Strips the length bits of the lead byte: for E2 82 AC, extra is 2, the mask 0x0F leaves 2,
    // and the loop builds 0x82, then 0x20AC.
    if (extra > 0) c &= 0x3Fu >> extra;
    ++p;
    for (; extra > 0; --extra, ++p) {
      // The offending byte is not consumed and starts the next character; the terminator also
      // stops here, so the loop never runs past the end.
      if ((*p & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = (c << 6) | (*p & 0x3F);
    }
    if (c >= 0x10000) {
      // For example, U+1F600 leaves 0xF600, which gives D83D and DE00.
      c -= 0x10000;
      wide += static_cast<char16_t>(0xD800 | (c >> 10));
      wide += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
      wide += static_cast<char16_t>(c);
    }
  }
  return wide;
}

bool lookUp(const std::string& key, const std::string& name, char* text, size_t room) {
  const RegistryProvider provider = gProvider.load();
  // A provider's refusal is final: the environment is not tried after it.
  if (provider != nullptr) return provider(key.c_str(), name.c_str(), text, room);
  const char* value = std::getenv(("BRIX_REG_" + key + "_" + name).c_str());
  if (value == nullptr || std::strlen(value) >= room) return false;
  std::memcpy(text, value, std::strlen(value) + 1);
  return true;
}

}  // namespace

void platform_SetRegistryProvider(RegistryProvider provider) {
  gProvider.store(provider);
}

PlatformRegKey* platform_RegOpenKey(const KOR_WCHAR* path) {
  if (path == nullptr) return nullptr;
  return new PlatformRegKey{utf8Of(path)};
}

bool platform_RegQueryValue(PlatformRegKey* key, const KOR_WCHAR* name, uint8_t* buffer,
                            uint32_t* size) {
  if (key == nullptr || name == nullptr || buffer == nullptr || size == nullptr) return false;
  if (fault_Hit(Fault::kRegistryRead)) return false;
  char text[kTextRoom];
  if (!lookUp(key->path, utf8Of(name), text, sizeof text)) return false;
  const std::u16string wide = utf16Of(text);
  const size_t bytes = (wide.size() + 1) * sizeof(char16_t);
  // Sizes are in bytes with the terminator, so "AB" needs 6.
  if (bytes > *size) return false;
  std::memcpy(buffer, wide.c_str(), bytes);
  *size = static_cast<uint32_t>(bytes);
  return true;
}

void platform_RegCloseKey(PlatformRegKey* key) {
  delete key;
}
