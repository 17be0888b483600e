// A device model that owns some I/O ports of the virtual controller's bus.
#pragma once

#include <cstdint>

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t Read(uint16_t port) = 0;
  virtual void Write(uint16_t port, uint8_t value) = 0;
};
