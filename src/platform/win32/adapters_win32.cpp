// Network adapters from Windows Sockets and the IP helper: GetAdaptersInfo's list, copied into
// the platform layer's records in the system's order.
#include <iphlpapi.h>
#include <windows.h>
#include <winsock2.h>

#include <cstring>
#include <vector>

#include "platform/adapters.h"
#include "platform/fault_injection.h"

namespace {

std::vector<PlatformAdapterInfo> listAdapters() {
  std::vector<PlatformAdapterInfo> adapters;
  ULONG bytes = 0;
  // Asked without a buffer, the system reports the bytes it needs through ERROR_BUFFER_OVERFLOW;
  // any other answer leaves the list empty.
  if (GetAdaptersInfo(nullptr, &bytes) != ERROR_BUFFER_OVERFLOW || bytes == 0) return adapters;
  std::vector<unsigned char> raw(bytes);
  auto* list = reinterpret_cast<IP_ADAPTER_INFO*>(raw.data());
  // The list can grow between the two calls; the second then fails and the caller sees no
  // adapters.
  if (GetAdaptersInfo(list, &bytes) != ERROR_SUCCESS) return adapters;
  for (const IP_ADAPTER_INFO* entry = list; entry != nullptr; entry = entry->Next) {
    PlatformAdapterInfo info;
    // Cut to the record's own array, so the copy below cannot run past it.
    info.addressLength =
        entry->AddressLength < sizeof info.address ? entry->AddressLength : sizeof info.address;
    std::memcpy(info.address, entry->Address, info.addressLength);
    adapters.push_back(info);
  }
  return adapters;
}

}  // namespace

bool platform_SocketsStartup(uint16_t version) {
  WSADATA data;
  return WSAStartup(version, &data) == 0;
}

void platform_SocketsCleanup() {
  WSACleanup();
}

uint32_t platform_GetAdaptersInfo(PlatformAdapterInfo* buffer, uint32_t* size) {
  if (size == nullptr) return kAdaptersBufferOverflow;
  if (fault_Hit(Fault::kAdapterList)) return kAdaptersNoData;
  const std::vector<PlatformAdapterInfo> adapters = listAdapters();
  if (adapters.empty()) return kAdaptersNoData;
  const uint32_t needed = static_cast<uint32_t>(adapters.size() * sizeof(PlatformAdapterInfo));
  // A null or short buffer gets no records, only the byte count to retry with; on success *size
  // stays as the caller gave it.
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return kAdaptersBufferOverflow;
  }
  for (size_t i = 0; i < adapters.size(); ++i) {
    buffer[i] = adapters[i];
    // The links point into the caller's buffer, so they hold only while it stays in place: three
    // adapters give 0 to 1, 1 to 2, and null in 2.
    buffer[i].next = i + 1 < adapters.size() ? &buffer[i + 1] : nullptr;
  }
  return kAdaptersOk;
}
