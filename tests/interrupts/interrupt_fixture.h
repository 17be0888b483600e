// Helpers for slot interrupt tests: a virtual controller per test, the interrupt latches, and
// waiting (with a limit, never spinning hot) for something another thread does.
#pragma once

#include "BrixSDK_CE.h"
#include "support/eventually.h"
#include "support/sim_fixture.h"
#include "support/sim_interrupt.h"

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
  // One interrupt at a time, as a module raises them.
  static bool Raise(int32_t slot, int32_t type) { return siminterrupt_RaiseWhenArmed(slot, type); }
  static BrixSimBackplaneState Registers() {
    BrixSimBackplaneState state{};
    brixsim_GetBackplaneState(&state);
    return state;
  }
};
