// The board watchdog register at 0xD80A: bit 7 runs it, bits 0..5 are the time-out count in
// units of BRIXSIM_BOARD_WATCHDOG_COUNT_MS. Every read returns the setting and refreshes it;
// every write sets it and restarts the count (writing 0 stops it).
#pragma once

#include <cstdint>

#include "BrixSim.h"
#include "bus/port_device.h"
#include "watchdog_models/countdown.h"

constexpr uint16_t kPortBoardWatchdog = 0xD80A;

struct BoardWatchdogState {
  uint8_t reg = 0;
  Countdown countdown;
  uint32_t refreshes = 0;
};

class BoardWatchdog : public PortDevice {
 public:
  static constexpr uint8_t kRunning = 0x80;
  static constexpr uint8_t kCountBits = 0x3F;
  explicit BoardWatchdog(BoardWatchdogState& state) : state_(state) {}

  void Reset() { state_ = BoardWatchdogState{}; }
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;

  bool Running() const { return (state_.reg & kRunning) != 0; }
  // Milliseconds left before expiry; meaningful while Running().
  uint64_t RemainingMs() const;
  void Advance(uint64_t milliseconds) { state_.countdown.sinceRefreshMs += milliseconds; }
  const BoardWatchdogState& state() const { return state_; }

 private:
  BoardWatchdogState& state_;
};
