// Configuration access to the board's Super I/O chip: an index port selects a register, the data
// port reads or writes it. The watchdog and the rotary-switch query use the same helpers, and
// every configuration sequence runs inside one SuperIoSession so that two never interleave.
#pragma once

#include <cstdint>

#include "hw/hardware_sequence.h"

constexpr uint16_t kPortSuperIoIndex = 0x2E;
constexpr uint16_t kPortSuperIoData = 0x2F;

// Configuration registers shared by every logical device.
constexpr uint8_t kSuperIoRegConfigControl = 0x02;
constexpr uint8_t kSuperIoRegLogicalDevice = 0x07;
constexpr uint8_t kSuperIoRegChipIdHigh = 0x20;
constexpr uint8_t kSuperIoRegChipIdLow = 0x21;
constexpr uint8_t kSuperIoRegActivate = 0x30;
constexpr uint8_t kSuperIoRegBaseHigh = 0x60;
constexpr uint8_t kSuperIoRegBaseLow = 0x61;
constexpr uint8_t kSuperIoRegGpioBaseHigh = 0x62;  // 0x63 holds the low byte

// Logical device 7 holds both the general-purpose I/O (the rotary switch) and the watchdog.
constexpr uint8_t kSuperIoDeviceGpioWatchdog = 0x07;

// Holds the chip for the life of a scope, against the threads of this process and every other
// process. Not recursive: a sequence never opens a second session.
class SuperIoSession : HardwareSequence {
 public:
  SuperIoSession() : HardwareSequence(SharedHardware::kSuperIo) {}
};

// The helpers below assume the caller holds a SuperIoSession.

// Enters configuration mode (writes the four-byte key to the index port).
void superio_Enter();
// Leaves configuration mode.
void superio_Exit();
// Selects the logical device whose registers 0x30 and up are read and written next.
void superio_Select(uint8_t device);
uint8_t superio_Read(uint8_t reg);
void superio_Write(uint8_t reg, uint8_t value);
// Reads a 16-bit value from two registers, high byte at highReg, low byte at highReg + 1
// (chip identifier, base addresses).
uint16_t superio_ReadWord(uint8_t highReg);
// The chip identifier (registers 0x20 and 0x21); call after superio_Enter().
uint16_t superio_ReadChipId();
