// The backplane register block (0x7000..0x7023, without the SRAM page at 0x700F): version,
// DIP switch, presence, slot select, end of interrupt, retrigger, interrupt enable, clear and
// mask registers, battery state and slot code, with the slot interrupt latches behind them.
#pragma once

#include <cstdint>

#include "BrixSim.h"
#include "backplane/slot_events.h"
#include "bus/port_device.h"
#include "description/description.h"
#include "slots/slot_registers.h"

constexpr uint16_t kPortBackplaneVersion = 0x7000;
constexpr uint16_t kPortDipSwitch = 0x7001;
constexpr uint16_t kPortSlotSelect = 0x7002;
constexpr uint16_t kPortEndOfInterrupt = 0x7003;
constexpr uint16_t kPortPresence = 0x7004;
constexpr uint16_t kPortRetrigger = 0x7006;
constexpr uint16_t kPortInterruptEnable0 = 0x7008;
constexpr uint16_t kPortInterruptClear0 = 0x7009;
constexpr uint16_t kPortInterruptEnable1 = 0x700A;
constexpr uint16_t kPortInterruptClear1 = 0x700B;
constexpr uint16_t kPortInterruptEnable2 = 0x700C;
constexpr uint16_t kPortInterruptClear2 = 0x700D;
constexpr uint16_t kPortBattery = 0x700E;
constexpr uint16_t kPortInterruptMask = 0x7022;
constexpr uint16_t kPortSlotCode = 0x7023;

struct BackplaneRegisters {
  uint8_t slotCode = 7;
  uint8_t version = 1;
  uint8_t dipSwitch = 0;  // switches on
  uint8_t batteryPort = 0;
  BrixSimBackplaneState written{};
  BrixSimInterruptState interrupts{};
  uint8_t acknowledged = 0;  // slots cleared since their delivery; the next EOI re-arms them
};

class Backplane : public PortDevice {
 public:
  Backplane(BackplaneRegisters& registers, SlotRegisters& slots, const SlotEvents& events)
      : slots_(slots), events_(events), registers_(registers) {}
  void Reset(const BackplaneDesc& description);
  // A restart of the controller: written registers and interrupt latches back to power-on,
  // switches and board values as they are.
  void Restart();
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;
  BackplaneRegisters& registers() { return registers_; }

  // Latches an interrupt of slot 0..7 with trigger type 0..2 and delivers what is due.
  void RaiseInterrupt(int slot, int triggerType);

 private:
  void Clear(int triggerType, uint8_t slots);
  void EndOfInterrupt();
  // Sets the named event of every slot whose interrupt is pending, enabled for its type,
  // unmasked and armed, and disarms it until its acknowledge.
  void Deliver();

  SlotRegisters& slots_;
  const SlotEvents& events_;
  BackplaneRegisters& registers_;
};
