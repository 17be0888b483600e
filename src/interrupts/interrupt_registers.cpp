/*
 * Turns a slot and trigger type into port writes: the type picks the enable and clear registers,
 * the slot picks the bit.
 */
#include "interrupts/interrupt_registers.h"

#include "BrixSDK_CE.h"
#include "hw/backplane_ports.h"
#include "hw/hardware_sequence.h"
#include "interrupts/slot_table.h"

namespace {

constexpr uint16_t kEnablePort[] = {kPortInterruptEnable0, kPortInterruptEnable1,
                                    kPortInterruptEnable2};
constexpr uint16_t kClearPort[] = {kPortInterruptClear0, kPortInterruptClear1,
                                   kPortInterruptClear2};

// Needs the caller's HardwareSequence, or a change another slot makes between read and write is
// lost; clearing mask 0x04 in 0x05 writes 0x01.
void updateBit(uint16_t port, uint8_t mask, bool set) {
  const int32_t value = _kor_inp(port);
  _kor_outp(port, set ? (value | mask) : (value & ~mask));
}

void setEnabled(int32_t slot, int32_t triggerType, bool on) {
  const uint8_t mask = interrupt_SlotMask(slot);
  HardwareSequence sequence(SharedHardware::kInterruptRegisters);
  updateBit(kEnablePort[triggerType], mask, on);
  // One mask register serves every type, so disabling one type also clears the bit another type
  // set.
  updateBit(kPortInterruptMask, mask, on);
}

}  // namespace

void interrupt_Enable(int32_t slot, int32_t triggerType) {
  setEnabled(slot, triggerType, true);
}

void interrupt_Disable(int32_t slot, int32_t triggerType) {
  setEnabled(slot, triggerType, false);
  interrupt_Acknowledge(slot, triggerType);
}

void interrupt_Acknowledge(int32_t slot, int32_t triggerType) {
  _kor_outp(kClearPort[triggerType], interrupt_SlotMask(slot));
  kor_EOI();
}
