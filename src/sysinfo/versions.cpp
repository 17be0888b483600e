// Library, CPU board and operating system versions.
#include <cstdio>
#include <cstring>

#include "BrixSDK_CE.h"
#include "hw/port_bus.h"
#include "platform/kernel.h"
#include "platform/lasting.h"
#include "platform/registry.h"

namespace {

constexpr char kSdkVersion[] = "1.0.1.7";
constexpr uint32_t kSdkVersionNumber = 0x01000107;

constexpr int32_t kPortCpuVersion = 0xD800;  // bits 4..7; bit 0 belongs to the EEPROM bus
constexpr int kCpuVersionShift = 4;
constexpr int32_t kCpuVersionMask = 0x0F;
constexpr size_t kCpuTextRoom = 9;

const KOR_WCHAR kOsVersionKey[] = {'T', 'A', 'V', 'R', 'E', 'N', 0};
const KOR_WCHAR kOsVersionValue[] = {'B', 'R', 'I', 'X', '_', 'C', 'E', '_', 'O', 'S',
                                     '_', 'V', 'E', 'R', 'S', 'I', 'O', 'N', 0};
constexpr uint32_t kOsVersionBytes = 1024;
constexpr size_t kOsVersionChars = kOsVersionBytes / sizeof(KOR_WCHAR);

// The last value read, kept for the calls whose read fails; empty until the first success.
KOR_WCHAR gOsVersion[kOsVersionChars] = {};
// Never destroyed: a slot's callback may still read the version while the process exits.
Lasting<PlatformLock> gOsVersionLockStorage;
PlatformLock& gOsVersionLock = *gOsVersionLockStorage;

void readOsVersion() {
  PlatformRegKey* key = platform_RegOpenKey(kOsVersionKey);
  if (key == nullptr) return;
  uint32_t size = kOsVersionBytes;
  platform_RegQueryValue(key, kOsVersionValue, reinterpret_cast<uint8_t*>(gOsVersion), &size);
  platform_RegCloseKey(key);
  // A value stored without its terminator must not run the conversion past the buffer.
  gOsVersion[kOsVersionChars - 1] = 0;
}

}  // namespace

void kor_GetSDKVersion(char* text) {
  if (text == nullptr) return;
  std::memcpy(text, kSdkVersion, sizeof kSdkVersion);
}

int32_t kor_CheckSDKVersion(uint32_t version) {
  return version <= kSdkVersionNumber ? 1 : 0;
}

// Empty when the port bus cannot reach the board, which then has no version to tell.
void kor_GetCPUVersion(char* text) {
  if (text == nullptr) return;
  if (!portbus_ReachesHardware()) {
    text[0] = '\0';
    return;
  }
  const int32_t version = (_kor_inp(kPortCpuVersion) >> kCpuVersionShift) & kCpuVersionMask;
  std::snprintf(text, kCpuTextRoom, "1.0.%d.0", static_cast<int>(version));
}

void kor_GetOSVersion(char* text) {
  if (text == nullptr) return;
  PlatformLockGuard guard(gOsVersionLock);
  readOsVersion();
  kor_WideToAnsiString(gOsVersion, text);
}
