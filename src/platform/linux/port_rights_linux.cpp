// Port rights on Linux: iopl(3), asked by each thread at its first access, since it grants
// rights to the calling thread and the threads it creates later only.
#include <atomic>
#include <cstdio>

#include "platform/port_rights.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

namespace {

// One byte that starts non-zero: it fits the padding of the library's thread-local block, which
// the address sanitizer handles only at its present size when the library is loaded with
// dlopen().
enum class PortRights : int8_t { kRefused, kGranted, kNotAsked };
thread_local PortRights tPortRights = PortRights::kNotAsked;

bool ask() {
  if (iopl(3) == 0) return true;
  // Each thread asks; only the first one refused says so.
  static std::atomic<bool> refusalReported{false};
  if (!refusalReported.exchange(true)) {
    std::perror("BrixSDK_CE: no I/O port rights, calls that need the hardware fail (iopl)");
  }
  return false;
}

}  // namespace

bool portrights_Held() {
  if (tPortRights == PortRights::kNotAsked) {
    tPortRights = ask() ? PortRights::kGranted : PortRights::kRefused;
  }
  return tPortRights == PortRights::kGranted;
}

void portrights_SetUp(uint16_t) {
  (void)portrights_Held();
}
#else
bool portrights_Held() {
  return false;
}

void portrights_SetUp(uint16_t) {
  portrights_ReportNone();
}
#endif
