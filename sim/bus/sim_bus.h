// The virtual controller's port bus: each byte access goes to the device that owns the port.
// Ports nobody owns read 0xFF (a floating bus) and ignore writes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bus/port_device.h"

class SimBus {
 public:
  SimBus();
  // Gives ports first..last to device (nullptr: releases them).
  void Map(uint16_t first, uint16_t last, PortDevice* device);
  void UnmapAll();
  // Inline: every port access goes through them.
  uint8_t Read(uint16_t port) const {
    PortDevice* device = devices_[owner_[port]];
    return device == nullptr ? kFloatingBus : device->Read(port);
  }
  void Write(uint16_t port, uint8_t value) const {
    PortDevice* device = devices_[owner_[port]];
    if (device != nullptr) device->Write(port, value);
  }
  bool Mapped(uint16_t port) const { return devices_[owner_[port]] != nullptr; }

 private:
  static constexpr uint8_t kFloatingBus = 0xFF;
  // One small index per port keeps the lookup a single load: 64 KiB, no search.
  std::array<uint8_t, 65536> owner_{};
  std::vector<PortDevice*> devices_;
};
