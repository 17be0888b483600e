// The part both watchdog models share: time since the last refresh against a time-out.
#pragma once

#include <cstdint>

struct Countdown {
  uint64_t sinceRefreshMs = 0;

  void Restart() { sinceRefreshMs = 0; }
  uint64_t Remaining(uint64_t timeoutMs) const {
    return sinceRefreshMs >= timeoutMs ? 0 : timeoutMs - sinceRefreshMs;
  }
};
