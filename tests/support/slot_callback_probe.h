// The slot callback of the unload tests and what it records: the calls that started and
// returned, how long each works, and whether it first unregisters its own slot, through the
// library the test loaded itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "BrixSDK_CE.h"

struct SlotCallbackProbe {
  std::atomic<bool> unregisterFirst{false};
  std::atomic<int> workMs{0};
  std::atomic<int> started{0};
  std::atomic<int> returned{0};

  // The callback's work on slot; unregisterSlot is the loaded library's.
  void Serve(decltype(&kor_UnregisterSlotInterrupt) unregisterSlot, int32_t slot) {
    if (unregisterFirst.load()) unregisterSlot(slot);
    started.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(workMs.load()));
    returned.fetch_add(1);
  }
};
