/*
 * Models a one-register watchdog in which both reads and writes restart the countdown, and the
 * time left is worked out only when asked for.
 */
#include "watchdog_models/board_watchdog.h"

#include "BrixSim.h"

static_assert(BoardWatchdog::kCountBits == BRIXSIM_BOARD_WATCHDOG_COUNT_MASK,
              "the count bits are the ones BrixSim.h shows");

uint8_t BoardWatchdog::Read(uint16_t /*port*/) {
  state_.countdown.Restart();
  ++state_.refreshes;
  return state_.reg;
}

void BoardWatchdog::Write(uint16_t /*port*/, uint8_t value) {
  state_.reg = value;
  state_.countdown.Restart();
}

uint64_t BoardWatchdog::RemainingMs() const {
  // The mask drops the run bit: 0x8A gives a count of 10.
  const uint64_t timeout =
      static_cast<uint64_t>(state_.reg & kCountBits) * BRIXSIM_BOARD_WATCHDOG_COUNT_MS;
  return state_.countdown.Remaining(timeout);
}
