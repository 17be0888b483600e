/*
 * Maps each access in the port window to a byte of the contents through the page register, which
 * Write sets and AddressOf combines with the low port bits.
 */
#include "memory_models/sram_model.h"

namespace {
constexpr int kPageShift = 11;
constexpr uint16_t kWindowMask = 0x7FF;
}  // namespace

uint32_t SramModel::AddressOf(uint16_t port) const {
  // Page 3 and port 0x7805 give 0x1805.
  return (static_cast<uint32_t>(state_.page) << kPageShift) | (port & kWindowMask);
}

uint8_t SramModel::Read(uint16_t port) {
  if (port == kPortSramPageSelect) return state_.page;
  return state_.data[AddressOf(port)];
}

void SramModel::Write(uint16_t port, uint8_t value) {
  if (port == kPortSramPageSelect) {
    state_.page = value;
    return;
  }
  uint8_t& cell = state_.data[AddressOf(port)];
  // Writing the value already there does not cause a save.
  if (cell != value) state_.dirty = true;
  cell = value;
}
