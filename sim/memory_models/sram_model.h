// The 512 KiB battery-backed SRAM: a page register at 0x700F selects one of 256 pages of 2 KiB,
// and ports 0x7800..0x7FFF read and write the bytes of that page.
#pragma once

#include <array>
#include <cstdint>

#include "bus/port_device.h"

constexpr uint16_t kPortSramPageSelect = 0x700F;
constexpr uint16_t kPortSramWindowFirst = 0x7800;
constexpr uint16_t kPortSramWindowLast = 0x7FFF;
constexpr uint32_t kSramSize = 0x80000;

struct SramState {
  std::array<uint8_t, kSramSize> data{};
  uint8_t page = 0;
  bool dirty = false;   // contents changed since the last save
  bool present = true;  // false: the controller has no SRAM and its ports stay unmapped
};

class SramModel : public PortDevice {
 public:
  explicit SramModel(SramState& state) : state_(state) {}
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;
  SramState& state() { return state_; }
  const SramState& state() const { return state_; }

 private:
  uint32_t AddressOf(uint16_t port) const;
  SramState& state_;
};
