// Slot addressing: slot n's register window starts at (n + 4) * 0x800; only the low 8 bits of
// a slot number count.
#pragma once

#include <cstdint>

#include "BrixSDK_CE.h"

constexpr int kSlotCount = KOR_SLOT_COUNT;
constexpr int32_t kSlotWindowSize = 0x800;
constexpr int32_t kFirstSlotWindow = 4;

constexpr int32_t slot_Base(int32_t slot) {
  return ((slot & 0xFF) + kFirstSlotWindow) * kSlotWindowSize;
}

// True for the slots that have a window on the backplane (0..7, after cutting to 8 bits).
constexpr bool slot_HasWindow(int32_t slot) {
  return (slot & 0xFF) < kSlotCount;
}
