/*
 * Turns a port into a slot and an offset, then reads or changes that slot's entry in state owned
 * elsewhere. Reset loads the entries from the description and clears the output latches, which are
 * all that later writes change. The port must lie inside the slot windows, since the array index
 * is computed directly from it.
 */
#include "slots/slot_registers.h"

namespace {

constexpr uint16_t kWindowSize = 0x800;
constexpr uint16_t kOffsetId = 0;
constexpr uint16_t kFirstInputOffset = 1;
constexpr uint16_t kLastInputOffset = 4;
constexpr uint16_t kLastOutputOffset = 3;

// Port 0x3802 lies 0x1802 past the first window: slot 3, offset 2.
int slotOf(uint16_t port) {
  return (port - kSlotWindowFirst) / kWindowSize;
}
uint16_t offsetOf(uint16_t port) {
  return (port - kSlotWindowFirst) % kWindowSize;
}

}  // namespace

void SlotRegisters::Reset(const Description& description) {
  for (int n = 0; n < kSimSlots; ++n) {
    const SlotDesc& desc = description.slots[n];
    slots_[n] = SlotState{desc.kind, desc.id, desc.inputs, 0};
  }
}

uint8_t SlotRegisters::Read(uint16_t port) {
  const SlotState& state = slots_[slotOf(port)];
  const uint16_t offset = offsetOf(port);
  if (state.kind != SlotKind::kParallel) return 0xFF;
  if (offset == kOffsetId) return state.id;
  if (offset >= kFirstInputOffset && offset <= kLastInputOffset) {
    const int shift = 8 * (offset - kFirstInputOffset);
    // Inputs of 0x105 at offset 2 are shifted by 8 to 0x01 and read as 0xFE.
    return static_cast<uint8_t>(~(state.inputs >> shift));
  }
  return 0xFF;
}

void SlotRegisters::Write(uint16_t port, uint8_t value) {
  SlotState& state = slots_[slotOf(port)];
  const uint16_t offset = offsetOf(port);
  if (state.kind != SlotKind::kParallel || offset > kLastOutputOffset) return;
  const int shift = 8 * offset;
  state.outputs = (state.outputs & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

uint8_t SlotRegisters::PresenceBits() const {
  uint8_t bits = 0xFF;
  for (int n = 0; n < kSimSlots; ++n) {
    if (slots_[n].kind != SlotKind::kEmpty) bits &= static_cast<uint8_t>(~(1u << n));
  }
  return bits;
}
