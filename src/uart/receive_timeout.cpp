// The receive time-out: one word shared by all ports and threads.
#include "uart/receive_timeout.h"

#include <atomic>

namespace {
std::atomic<uint32_t> gReceiveTimeoutMs{kInitialReceiveTimeoutMs};
}  // namespace

uint32_t receivetimeout_Get() {
  return gReceiveTimeoutMs.load(std::memory_order_relaxed);
}

void receivetimeout_Set(uint32_t milliseconds) {
  gReceiveTimeoutMs.store(milliseconds, std::memory_order_relaxed);
}
