#include "interrupts/slot_table.h"

#include <array>
#include <type_traits>

#include "hw/slot_address.h"
#include "platform/lasting.h"

namespace {

struct SlotTable {
  SlotEntry entries[kSlotCount];
};

// Never destroyed: a callback may still use its slot while the process exits.
static_assert(std::is_trivially_destructible_v<Lasting<SlotTable>>,
              "static destruction must never reach the slot table");
SlotEntry* table() {
  static Lasting<SlotTable> table;
  return table->entries;
}

}  // namespace

SlotEntry* interrupt_Slot(int32_t slot) {
  return slot_HasWindow(slot) ? &table()[slot & 0xFF] : nullptr;
}

uint8_t interrupt_SlotMask(int32_t slot) {
  return static_cast<uint8_t>(1u << (slot & 0xFF));
}
