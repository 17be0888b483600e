// Helpers for slot interrupt tests: a virtual controller per test, the interrupt latches, and
// waiting (with a limit, never spinning hot) for something another thread does.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

class InterruptTest : public SimTest {
 protected:
  void TearDown() override {
    for (int32_t slot = 0; slot < 8; ++slot) {
      kor_UnregisterSlotInterrupt(slot);
      kor_EnableSlotInterrupt(slot, 0);
      kor_SetTriggerType(slot, 0);
    }
    SimTest::TearDown();
  }

  static BrixSimInterruptState Latches() {
    BrixSimInterruptState state{};
    brixsim_GetInterruptState(&state);
    return state;
  }
  // Raises the slot's interrupt once the previous one is acknowledged (the slot re-armed): an
  // interrupt raised before the acknowledge's clear would merge with the one in service.
  static bool Raise(int32_t slot, int32_t type);
  static BrixSimBackplaneState Registers() {
    BrixSimBackplaneState state{};
    brixsim_GetBackplaneState(&state);
    return state;
  }
};

// Polls condition every millisecond for up to limit; true when it became true.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline bool InterruptTest::Raise(int32_t slot, int32_t type) {
  const bool armed = eventually([slot] { return ((Latches().armed >> slot) & 1u) != 0; });
  return armed && brixsim_RaiseInterrupt(slot, type) == 1;
}
