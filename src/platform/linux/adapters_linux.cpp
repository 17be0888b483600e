// Adapters from getifaddrs: the link-layer entries (AF_PACKET) with a 6-byte address, loopback
// left out, in ascending interface index. Sockets need no start-up on POSIX.
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/adapters.h"
#include "platform/fault_injection.h"

namespace {

// Each query takes a fresh snapshot of the interfaces and copies it into the caller's array,
// linked as a list, so no state is kept between calls. When the array is missing or too small, the
// caller learns the size in bytes and can ask again.
constexpr unsigned kMacLength = 6;

struct Adapter {
  int index;
  PlatformAdapterInfo info;
};

std::vector<Adapter> listAdapters() {
  std::vector<Adapter> adapters;
  ifaddrs* list = nullptr;
  // A failure here looks like a host without adapters: both end as kAdaptersNoData.
  if (getifaddrs(&list) != 0) return adapters;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An entry may have no address at all, so the pointer is tested before the family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // The copy below takes exactly six bytes, so links with another address length are skipped.
    if (link->sll_halen != kMacLength) continue;
    Adapter adapter{link->sll_ifindex, {}};
    adapter.info.addressLength = kMacLength;
    std::memcpy(adapter.info.address, link->sll_addr, kMacLength);
    adapters.push_back(adapter);
  }
  freeifaddrs(list);
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
  return adapters;
}

}  // namespace

bool platform_SocketsStartup(uint16_t /*version*/) {
  return true;
}

void platform_SocketsCleanup() {}

uint32_t platform_GetAdaptersInfo(PlatformAdapterInfo* buffer, uint32_t* size) {
  if (size == nullptr) return kAdaptersBufferOverflow;
  if (fault_Hit(Fault::kAdapterList)) return kAdaptersNoData;
  const std::vector<Adapter> adapters = listAdapters();
  if (adapters.empty()) return kAdaptersNoData;
  const uint32_t needed = static_cast<uint32_t>(adapters.size() * sizeof(PlatformAdapterInfo));
  // The size is written only on this path; after success it keeps the caller's value.
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return kAdaptersBufferOverflow;
  }
  for (size_t i = 0; i < adapters.size(); ++i) {
    buffer[i] = adapters[i].info;
    // The links point into the caller's own buffer, so they hold only while it stays in place.
    buffer[i].next = i + 1 < adapters.size() ? &buffer[i + 1] : nullptr;
  }
  return kAdaptersOk;
}
