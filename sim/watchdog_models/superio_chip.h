// The board's Super I/O chip as the library sees it: configuration mode entered by a four-byte
// key at the index port (0x2E) and left through register 0x02; register 0x07 selects a logical
// device; 0x20/0x21 hold the chip identifier. Logical device 9's base address (0x60/0x61) is
// the watchdog refresh port, logical device 7 holds the watchdog registers (0x71..0x73) and the
// GPIO base (0x62/0x63) whose data port carries the rotary switch. Base addresses are fixed by
// the description; writes to them are ignored.
#pragma once

#include <cstdint>

#include "bus/port_device.h"
#include "description/description.h"
#include "watchdog_models/countdown.h"

constexpr uint16_t kPortSuperIoIndex = 0x2E;
constexpr uint16_t kPortSuperIoData = 0x2F;
constexpr uint8_t kSuperIoDeviceGpioWatchdog = 7;
constexpr uint8_t kSuperIoRegWatchdogControl = 0x71;
constexpr uint8_t kSuperIoRegWatchdogConfig = 0x72;
constexpr uint8_t kSuperIoRegWatchdogTimeout = 0x73;

struct SuperIoState {
  bool configMode = false;
  uint8_t keyStep = 0;  // key bytes seen so far
  uint8_t index = 0;
  uint8_t device = 0;
  uint8_t global[0x30] = {};      // registers below 0x30
  uint8_t devices[16][256] = {};  // registers 0x30 and up, per logical device
  Countdown countdown;
  uint32_t refreshes = 0;
  uint8_t rotarySwitch = 0;
  SuperIoDesc description;  // the chip as built: ports, identity
};

class SuperIoChip : public PortDevice {
 public:
  explicit SuperIoChip(SuperIoState& state) : state_(state) {}
  void Reset(const SuperIoDesc& description);
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;

  // Inline: a port access in real time asks.
  bool Running() const {
    return state_.devices[kSuperIoDeviceGpioWatchdog][kSuperIoRegWatchdogTimeout] != 0;
  }
  uint64_t RemainingMs() const;
  void Advance(uint64_t milliseconds) { state_.countdown.sinceRefreshMs += milliseconds; }
  // Power-on state after a restart: the description's values, watchdog stopped, not in
  // configuration mode; the rotary switch stays where it is.
  void PowerOn();
  void SetRotarySwitch(uint8_t value) { state_.rotarySwitch = value; }
  const SuperIoState& state() const { return state_; }
  uint8_t WatchdogRegister(uint8_t reg) const {
    return state_.devices[kSuperIoDeviceGpioWatchdog][reg];
  }
  const SuperIoDesc& description() const { return state_.description; }

 private:
  uint8_t ReadRegister(uint8_t reg) const;
  void WriteRegister(uint8_t reg, uint8_t value);
  void TakeKey(uint8_t value);
  uint8_t RotaryPort() const;

  SuperIoState& state_;
};
