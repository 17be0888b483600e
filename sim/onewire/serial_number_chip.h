// The serial-number chip on the one-wire line of port 0xD802, timed in port accesses of the
// whole controller (SimClock ticks): a low pulse of kResetTicks or more is a reset, answered by a
// presence pulse; shorter pulses are bit slots, 1 when the line is back high within
// kSampleTicks. After Read ROM (0x33) the chip sends its 8 identity bytes, bit 0 first, by holding
// the line low for kHoldTicks in the read slots of 0 bits.
#pragma once

#include <array>
#include <cstdint>

#include "bus/port_device.h"
#include "bus/sim_clock.h"
#include "description/description.h"

constexpr uint16_t kPortOneWire = 0xD802;

struct OneWireState {
  std::array<uint8_t, 8> rom{};  // identity in the order sent; byte 7 is the CRC of 0..6
  uint32_t badCrcReads = 0;      // Read ROM answers still to be sent with a broken CRC
  bool masterLow = false;
  uint64_t fallTick = 0;
  uint64_t slaveLowFrom = 0;  // the chip pulls the line low in [slaveLowFrom, slaveLowUntil)
  uint64_t slaveLowUntil = 0;
  uint8_t phase = 0;  // SerialNumberChip::Phase
  uint8_t bitCount = 0;
  uint8_t command = 0;
  std::array<uint8_t, 8> sending{};
  uint32_t readRomCount = 0;  // Read ROM commands answered since the reset of the model
  SerialNumberFault fault = SerialNumberFault::kNone;
};

class SerialNumberChip : public PortDevice {
 public:
  static constexpr uint64_t kResetTicks = 240;  // 480 us at 2 us per access
  static constexpr uint64_t kSampleTicks = 15;
  static constexpr uint64_t kHoldTicks = 15;
  static constexpr uint64_t kPresenceDelayTicks = 15;
  static constexpr uint64_t kPresenceTicks = 60;

  SerialNumberChip(OneWireState& state, const SimClock& clock) : clock_(clock), state_(state) {}
  void Reset(const SerialNumberDesc& description);
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;

  // The present level of the line (true = high).
  bool Level() const;
  void SetFault(SerialNumberFault fault, uint32_t badCrcReads);
  void SetRom(const std::array<uint8_t, 8>& rom) { state_.rom = rom; }
  OneWireState& state() { return state_; }

 private:
  enum Phase : uint8_t { kWaitReset, kCommand, kTransmit, kDone };
  void OnFall();
  void OnRelease();
  void PullLow(uint64_t from, uint64_t ticks);

  const SimClock& clock_;
  OneWireState& state_;
};
