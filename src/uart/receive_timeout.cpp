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
  since_ = platform_PerformanceCounter();
  sinceTick_ = platform_TickCount();
  limitUs_ = int64_t{receivetimeout_Get()} * 1000;
}

int64_t SilenceClock::ElapsedUs() const {
  static const int64_t frequency = platform_PerformanceFrequency();
  // Without a counter, whole ticks (compared without sign, so across the wrap) still end it.
  if (frequency <= 0) return int64_t{platform_TickCount() - sinceTick_} * 1000;
  const int64_t counts = platform_PerformanceCounter() - since_;
  // In two parts, so that a long silence cannot overflow the product.
  return counts / frequency * 1000000 + counts % frequency * 1000000 / frequency;
}

uint32_t SilenceClock::RemainingMs() const {
  const int64_t leftUs = limitUs_ - ElapsedUs();
  return leftUs <= 0 ? 0 : static_cast<uint32_t>((leftUs + 999) / 1000);
}
