// The process-wide receive time-out, and the silence clock that every receive measures with it.
#pragma once

#include <cstdint>

#include "platform/kernel.h"

constexpr uint32_t kInitialReceiveTimeoutMs = 200;

uint32_t receivetimeout_Get();
void receivetimeout_Set(uint32_t milliseconds);

// Measures the silence since the start of a receive or its last byte. The receive time-out is
// read anew at each byte; the comparison is on the elapsed ticks, so it holds across the wrap of
// the tick count.
class SilenceClock {
 public:
  SilenceClock() { Restart(); }
  void Restart() {
    since_ = platform_TickCount();
    limit_ = receivetimeout_Get();
  }
  bool Expired() const { return platform_TickCount() - since_ > limit_; }
  // How long a read may still wait before the silence would have lasted past the limit.
  uint32_t RemainingMs() const {
    const uint32_t elapsed = platform_TickCount() - since_;
    return elapsed > limit_ ? 0 : limit_ - elapsed + 1;
  }

 private:
  uint32_t since_ = 0;
  uint32_t limit_ = 0;
};
