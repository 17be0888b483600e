// The library's one way to the I/O ports. Two backends: the virtual controller (default on a
// host) and the real x86 in/out instructions, chosen once at load by BRIX_PORTS.
#pragma once

#include <cstdint>

struct PortBackend {
  const char* name;
  uint8_t (*in)(uint16_t port);
  void (*out)(uint16_t port, uint8_t value);
  // Undoes what selecting the backend set up; nullptr when there is nothing to undo.
  void (*release)();
};

// The backends; each is set up the first time it is selected.
const PortBackend& portbus_SimBackend();
const PortBackend& portbus_X86Backend();

// The backend in use (chosen on first use from BRIX_PORTS: "sim" or "x86").
const PortBackend& portbus_Backend();
// For the library's early unload: releases what the backend in use set up.
void portbus_Release();

inline uint8_t portbus_In(uint16_t port) {
  return portbus_Backend().in(port);
}
inline void portbus_Out(uint16_t port, uint8_t value) {
  portbus_Backend().out(port, value);
}
