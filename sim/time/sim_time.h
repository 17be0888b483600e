// The virtual controller's wall time in milliseconds, which the watchdogs count in. It moves
// when a test advances it, or, in real-time mode, with the host's monotonic clock.
#pragma once

#include <cstdint>

class SimTime {
 public:
  void Reset(bool realTime);
  void SetRealTime(bool on);
  // Milliseconds the host clock moved since the last call, in real-time mode (else 0). Inline:
  // every port access asks, and most controllers do not run in real time.
  uint64_t TakeHostProgress() { return realTime_ ? TakeRealProgress() : 0; }
  uint64_t now() const { return nowMs_; }
  void Add(uint64_t milliseconds) { nowMs_ += milliseconds; }

 private:
  uint64_t TakeRealProgress();

  uint64_t nowMs_ = 0;
  bool realTime_ = false;
  int64_t hostMarkNs_ = 0;  // host time already accounted for
};
