// The 16 KiB two-wire EEPROM behind port 0xD800, modelled at line level: it follows the data and
// clock levels written to the port, detects start and stop conditions, takes the device address
// and two address bytes, acknowledges, drives the data line on reads and is busy for an internal
// write cycle after each write, during which it does not answer.
//
// Line levels take effect at the write of 0xD800 itself; the write of 0xD8FF that follows each
// bus step is an ordinary port access for the model (it only lets time pass).
#pragma once

#include <array>
#include <cstdint>

#include "bus/port_device.h"
#include "bus/sim_clock.h"
#include "description/description.h"

constexpr uint16_t kPortEepromLines = 0xD800;
constexpr uint16_t kPortEepromStrobe = 0xD8FF;
constexpr uint32_t kEepromSize = 0x4000;

// Levels seen on the two wires, for the waveform trace.
struct EepromLines {
  bool data = true;
  bool clock = true;
  bool driveEnable = false;
};

struct EepromState {
  std::array<uint8_t, kEepromSize> data{};
  uint8_t written = 0;        // last byte written to 0xD800
  bool slaveDataLow = false;  // the chip pulls the data line low
  uint8_t phase = 0;          // EepromModel::Phase
  uint8_t bitCount = 0;
  uint8_t shift = 0;
  uint8_t byteIndex = 0;  // 0 device address, 1 and 2 address, 3.. data
  bool reading = false;
  bool masterAcked = false;
  uint16_t pointer = 0;
  uint16_t pendingPage = 0;
  uint8_t pendingCount = 0;
  std::array<uint8_t, 64> pending{};  // one page of write data, committed at the stop
  std::array<bool, 64> pendingUsed{};
  uint64_t busyUntil = 0;  // clock tick at which the write cycle ends
  bool dirty = false;      // contents changed since the last save
  EepromFault fault = EepromFault::kNone;
  uint32_t writeCycle = 0;  // accesses a write cycle lasts
  uint8_t cpuVersion = 0;
};

class EepromModel : public PortDevice {
 public:
  EepromModel(EepromState& state, const SimClock& clock) : clock_(clock), state_(state) {}
  void Reset(const EepromDesc& description, uint8_t cpuVersion);
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;

  EepromLines Lines() const;
  void SetFault(EepromFault fault) { state_.fault = fault; }
  EepromState& state() { return state_; }
  const EepromState& state() const { return state_; }

 private:
  enum Phase : uint8_t { kIdle, kReceive, kAckOut, kTransmit, kAckIn, kIgnore };

  bool DataLevel() const;
  bool Busy() const;
  void OnStart();
  void OnStop();
  void OnClockRise();
  void OnClockFall();
  void TakeByte();
  void LoadTransmitBit();

  const SimClock& clock_;
  EepromState& state_;
};
