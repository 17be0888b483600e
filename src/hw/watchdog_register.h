// The board watchdog register at 0xD80A: bit 7 runs the board watchdog, bits 0..5 are its
// count, a read returns the setting and refreshes it, writing 0 stops it. The board watchdog
// owns it, and the serial-number reader borrows it for its delay units; every sequence of
// either holds a WatchdogRegisterSession, so that one never overwrites or undoes the other.
#pragma once

#include <cstdint>

#include "hw/hardware_sequence.h"

constexpr uint16_t kPortBoardWatchdog = 0xD80A;
constexpr uint8_t kBoardWatchdogRunning = 0x80;
constexpr uint8_t kBoardWatchdogCountBits = 0x3F;

// Holds the register for the life of a scope, against the threads of this process and every
// other process. Not recursive.
class WatchdogRegisterSession : HardwareSequence {
 public:
  WatchdogRegisterSession() : HardwareSequence(SharedHardware::kBoardWatchdogRegister) {}
};

// Lends the register to another use for the life of a scope: holds the session, keeps the
// board watchdog's setting (run bit and count) and writes it back at the end, so a running
// watchdog runs on with its count and a stopped one stays stopped.
class WatchdogRegisterLoan {
 public:
  WatchdogRegisterLoan();
  ~WatchdogRegisterLoan();
  WatchdogRegisterLoan(const WatchdogRegisterLoan&) = delete;
  WatchdogRegisterLoan& operator=(const WatchdogRegisterLoan&) = delete;

 private:
  WatchdogRegisterSession session_;
  uint8_t setting_;
};
