// The receive time-out: one word shared by all ports and threads; and the silence clock.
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

void SilenceClock::Restart() {
  sinceNs_ = platform_MonotonicNs();
  limitUs_ = int64_t{receivetimeout_Get()} * 1000;
  justRestarted_ = true;
}

int64_t SilenceClock::ElapsedUs() const {
  return (platform_MonotonicNs() - sinceNs_) / 1000;
}

uint32_t SilenceClock::RemainingMs() {
  const int64_t elapsedUs = justRestarted_ ? 0 : ElapsedUs();
  justRestarted_ = false;
  const int64_t leftUs = limitUs_ - elapsedUs;
  return leftUs <= 0 ? 0 : static_cast<uint32_t>((leftUs + 999) / 1000);
}
