#include "interrupts/slot_table.h"

#include <array>

#include "hw/slot_address.h"
#include "platform/lasting.h"

namespace {

// Never destroyed: a service thread stopped at unload still reads its entry.
SlotEntry* table() {
  static Lasting<std::array<SlotEntry, kSlotCount>> entries;
  return entries->data();
}

}  // namespace

SlotEntry* interrupt_Slot(int32_t slot) {
  return slot_HasWindow(slot) ? &table()[slot & 0xFF] : nullptr;
}

uint8_t interrupt_SlotMask(int32_t slot) {
  return static_cast<uint8_t>(1u << (slot & 0xFF));
}
