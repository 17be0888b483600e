// Test builds only: makes a chosen operating-system call (or a library allocation) fail the
// next N times, so tests can show how each failure ends. Release builds compile every check to
// false and leave the arming functions out.
#pragma once

#include <cstdint>

enum class Fault : uint8_t {
  kSerialOpen,
  kLineSettings,
  kTimeouts,
  kPurge,
  kWrite,       // the write fails before a byte goes out
  kShortWrite,  // half the block goes out, then the write fails
  kRead,
  kEventCreate,
  kThreadCreate,
  kAllocation,
  kRegistryRead,
  kAdapterList,
  kCount,
};

#ifdef BRIX_FAULT_INJECTION
// True (and one armed failure used up) when the call should fail now. Thread-safe.
bool fault_Hit(Fault fault);
// Makes the next times calls of fault fail; 0 disarms it.
void fault_Arm(Fault fault, uint32_t times);
// Disarms every fault.
void fault_Reset();
#else
constexpr bool fault_Hit(Fault) {
  return false;
}
#endif
