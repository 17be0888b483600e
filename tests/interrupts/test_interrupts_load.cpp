// The slot interrupt tables right after the library is loaded (its own process).
#include <gtest/gtest.h>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

class InterruptsAtLoad : public SimTest {};

TEST_F(InterruptsAtLoad, EverySlotEmptyWithTriggerTypeZero) {
  for (int32_t slot = 0; slot < 8; ++slot) {
    EXPECT_EQ(kor_GetSlotInterruptEvent(slot), 0) << slot;
    EXPECT_EQ(kor_UnregisterSlotInterrupt(slot), 0) << slot;
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_SLOT_NOT_REGISTERED);
    kor_EnableSlotInterrupt(slot, 1);  // type 0: the register at 0x7008
  }
  BrixSimBackplaneState state{};
  brixsim_GetBackplaneState(&state);
  EXPECT_EQ(state.enable[0], 0xFF);
  EXPECT_EQ(state.enable[1], 0);
  EXPECT_EQ(state.enable[2], 0);
}
