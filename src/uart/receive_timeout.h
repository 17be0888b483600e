// The process-wide receive time-out, and the silence clock that every receive measures with it.
#pragma once

#include <cstdint>

#include "platform/kernel.h"

constexpr uint32_t kInitialReceiveTimeoutMs = 200;

uint32_t receivetimeout_Get();
void receivetimeout_Set(uint32_t milliseconds);

// Measures the silence since the start of a receive or its last byte, on the monotonic clock (the
// high-resolution counter where there is one): a read that waited exactly the time-out has covered
// the whole silence and ends the receive (compared in whole ticks it could fall just short, and a
// second full read would double the wait). The receive time-out is read anew at each byte.
class SilenceClock {
 public:
  SilenceClock() { Restart(); }
  void Restart();
  bool Expired() const { return ElapsedUs() >= limitUs_; }
  // How long a read may still wait before the silence has lasted the time-out, rounded up. Right
  // after a restart that is the whole time-out, without another look at the clock: a burst's
  // bytes come back to back.
  uint32_t RemainingMs();

 private:
  int64_t ElapsedUs() const;

  int64_t sinceNs_ = 0;
  int64_t limitUs_ = 0;
  bool justRestarted_ = false;
};
