// The hardware address of network adapter 1 or 2, from the platform's adapter list.
#include <cstddef>
#include <new>

#include "BrixSDK_CE.h"
#include "platform/adapters.h"
#include "platform/fault_injection.h"
#include "sysinfo/mac_text.h"

namespace {

constexpr uint16_t kSocketsVersion = 0x0101;  // 1.1
constexpr uint8_t kIndexMask = 0xFF;          // only the low byte of the index counts

// Walks the list to the index-th adapter, writing each address on the way, so that with fewer
// adapters than index the last one's address is what text holds.
void writeAddress(uint32_t index, char* text) {
  uint32_t size = 0;
  if (platform_GetAdaptersInfo(nullptr, &size) != kAdaptersBufferOverflow) return;
  const size_t count = (size + sizeof(PlatformAdapterInfo) - 1) / sizeof(PlatformAdapterInfo);
  PlatformAdapterInfo* list =
      fault_Hit(Fault::kAllocation) ? nullptr : new (std::nothrow) PlatformAdapterInfo[count];
  if (list == nullptr) return;
  if (platform_GetAdaptersInfo(list, &size) == kAdaptersOk) {
    uint32_t number = 1;
    for (const PlatformAdapterInfo* adapter = list; adapter != nullptr; adapter = adapter->next) {
      sysinfo_FormatMac(adapter->address, text);
      if (number++ == index) break;
    }
  }
  delete[] list;
}

}  // namespace

void kor_GetMacAddress(int32_t index, char* text) {
  const uint32_t adapter = static_cast<uint32_t>(index) & kIndexMask;
  if (text == nullptr || (adapter != 1 && adapter != 2)) return;
  if (!platform_SocketsStartup(kSocketsVersion)) return;
  writeAddress(adapter, text);
  platform_SocketsCleanup();
}
