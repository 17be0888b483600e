// The register windows of the eight slots (0x2000..0x5FFF) with their parallel-bus module models:
// the identification byte at offset 0, inputs read inverted at offsets 1..4, output latches written
// at offsets 0..3. Empty slots and SX modules read 0xFF throughout.
#pragma once

#include <array>
#include <cstdint>

#include "bus/port_device.h"
#include "description/description.h"

struct SlotState {
  SlotKind kind = SlotKind::kEmpty;
  uint8_t id = 0xFF;
  uint32_t inputs = 0;   // bit n set: input n on
  uint32_t outputs = 0;  // output latches, byte n from offset n
};

constexpr uint16_t kSlotWindowFirst = 0x2000;
constexpr uint16_t kSlotWindowLast = 0x5FFF;

using SlotStates = std::array<SlotState, kSimSlots>;

class SlotRegisters : public PortDevice {
 public:
  explicit SlotRegisters(SlotStates& slots) : slots_(slots) {}
  void Reset(const Description& description);
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;
  SlotState& slot(int number) { return slots_[number]; }
  // Presence register value: bit n reads 0 when slot n holds a module.
  uint8_t PresenceBits() const;

 private:
  SlotStates& slots_;
};
