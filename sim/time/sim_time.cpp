#include "time/sim_time.h"

#include <time.h>

namespace {

constexpr int64_t kNanosPerMilli = 1000000;

int64_t hostNanos(clockid_t clock = CLOCK_MONOTONIC) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

void SimTime::Reset(bool realTime) {
  nowMs_ = 0;
  SetRealTime(realTime);
}

void SimTime::SetRealTime(bool on) {
  realTime_ = on;
  // The mark restarts at each switch, so host time spent with real-time mode off is not counted
  // later.
  hostMarkNs_ = hostNanos();
}

uint64_t SimTime::TakeRealProgress() {
  const int64_t whole = (hostNanos() - hostMarkNs_) / kNanosPerMilli;
  if (whole <= 0) return 0;
  // Only whole milliseconds are taken; the remainder counts towards the next call.
  hostMarkNs_ += whole * kNanosPerMilli;
  return static_cast<uint64_t>(whole);
}

uint64_t SimTime::TakeCoarseProgress() {
#if defined(CLOCK_MONOTONIC_COARSE)
  // The coarse clock is the fine one as it stood at the last tick: while it stands still, less
  // than a tick passed since the last look.
  const int64_t coarse = hostNanos(CLOCK_MONOTONIC_COARSE);
  if (coarse == coarseMarkNs_) return 0;
  coarseMarkNs_ = coarse;
#endif
  return TakeRealProgress();
}
