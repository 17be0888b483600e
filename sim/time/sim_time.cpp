#include "time/sim_time.h"

#include <time.h>

namespace {

constexpr int64_t kNanosPerMilli = 1000000;

int64_t hostNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

void SimTime::Reset(bool realTime) {
  nowMs_ = 0;
  SetRealTime(realTime);
}

void SimTime::SetRealTime(bool on) {
  realTime_ = on;
  hostMarkNs_ = hostNanos();
}

uint64_t SimTime::TakeRealProgress() {
  const int64_t whole = (hostNanos() - hostMarkNs_) / kNanosPerMilli;
  if (whole <= 0) return 0;
  // Only whole milliseconds are taken; the remainder counts towards the next call.
  hostMarkNs_ += whole * kNanosPerMilli;
  return static_cast<uint64_t>(whole);
}
