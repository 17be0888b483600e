// CLOCK_MONOTONIC in nanoseconds: one clock for every process of the host, so that a time taken
// in one process compares with a time taken in another.
#pragma once

#include <time.h>

#include <cstdint>

inline int64_t monotonic_Ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
