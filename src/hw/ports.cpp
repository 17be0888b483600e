// The four port functions and the slot address rule: the only entry points to port I/O.
#include "BrixSDK_CE.h"
#include "hw/port_bus.h"
#include "hw/slot_address.h"

int32_t _kor_inp(int32_t port) {
  return portbus_In(static_cast<uint16_t>(port));
}

void _kor_outp(int32_t port, int32_t value) {
  portbus_Out(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
}

// The sum wraps like the 32-bit register it is; only its low 16 bits reach the bus.
int32_t _kor_slot_addr(int32_t slot, int32_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(slot_Base(slot)) +
                              static_cast<uint32_t>(offset));
}

int32_t _kor_slot_inp(int32_t slot, int32_t offset) {
  return _kor_inp(_kor_slot_addr(slot, offset));
}

void _kor_slot_outp(int32_t slot, int32_t offset, int32_t value) {
  _kor_outp(_kor_slot_addr(slot, offset), value);
}

int32_t _kor_get_slot_offset(int32_t slot) {
  return slot_Base(slot);
}

int32_t _kor_get_base_address(void) {
  return 0;
}
