// What the interrupt benches wait for: a slot armed again after its acknowledge, and any
// condition, given up with a message after 5 s so that a lost interrupt stops the bench.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "BrixSim.h"
#include "monotonic.h"

// Whether slot takes its next interrupt: the last one was acknowledged, so a new one does not
// merge with it.
inline bool bench_SlotArmed(int slot) {
  BrixSimInterruptState state{};
  brixsim_GetInterruptState(&state);
  return ((state.armed >> slot) & 1u) != 0;
}

// Spins until condition holds; after 5 s prints "no WHAT within 5 s" and ends the process.
template <typename Condition>
void bench_SpinUntil(Condition condition, const char* what) {
  constexpr int64_t kPatienceNs = 5'000'000'000;
  const int64_t deadline = monotonic_Ns() + kPatienceNs;
  while (!condition()) {
    if (monotonic_Ns() > deadline) {
      std::fprintf(stderr, "benchmark stopped: no %s within 5 s\n", what);
      std::exit(1);
    }
    std::this_thread::yield();
  }
}
