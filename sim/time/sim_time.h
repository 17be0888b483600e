// The virtual controller's wall time in milliseconds, which the watchdogs count in. It moves
// when a test advances it, or, in real-time mode, with the host's monotonic clock.
#pragma once

#include <cstdint>

class SimTime {
 public:
  void Reset(bool realTime);
  void SetRealTime(bool on);
  // Milliseconds the host clock moved since the last call, in real-time mode (else 0).
  uint64_t TakeHostProgress() { return realTime_ ? TakeRealProgress() : 0; }
  // The same, for a port access: the host's fine clock is read at most once per tick of its
  // coarse clock (1 to 10 ms), as it costs more than an access. Within a burst of accesses time
  // then lags the host by less than a coarse tick.
  uint64_t TakeHostProgressAtAccess() { return realTime_ ? TakeCoarseProgress() : 0; }
  uint64_t now() const { return nowMs_; }
  bool realTime() const { return realTime_; }
  void Add(uint64_t milliseconds) { nowMs_ += milliseconds; }

 private:
  uint64_t TakeRealProgress();
  uint64_t TakeCoarseProgress();

  uint64_t nowMs_ = 0;
  bool realTime_ = false;
  int64_t hostMarkNs_ = 0;    // host time already accounted for
  int64_t coarseMarkNs_ = 0;  // the coarse clock at the last fine look of an access
};
