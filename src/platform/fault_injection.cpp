// Armed failure counts, one per fault. An atomic count per fault keeps the check cheap and
// lets tests arm faults while library threads run.
#include "platform/fault_injection.h"

#include <atomic>
#include <cstddef>

namespace {

std::atomic<uint32_t> gArmed[static_cast<size_t>(Fault::kCount)];

}  // namespace

bool fault_Hit(Fault fault) {
  std::atomic<uint32_t>& armed = gArmed[static_cast<size_t>(fault)];
  uint32_t left = armed.load();
  while (left != 0) {
    if (armed.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

void fault_Arm(Fault fault, uint32_t times) {
  gArmed[static_cast<size_t>(fault)].store(times);
}

void fault_Reset() {
  for (std::atomic<uint32_t>& armed : gArmed) armed.store(0);
}
