// The library's one way to the I/O ports. Two backends: the real x86 in/out instructions, and in
// a development build a backend that reaches a device model instead (src/simlink); chosen once
// at load by BRIX_PORTS. A value the build has no backend for gets none: its accesses reach
// nothing, and every call that needs the hardware fails (portbus_ReachesHardware).
#pragma once

#include <cstdint>

// The pieces of hardware that a sequence of accesses holds whole: every thread and every process
// that uses one takes its lock (hw/hardware_sequence.h).
enum class SharedHardware : uint8_t {
  kSram,                   // the page register with the window
  kEeprom,                 // the two-wire bus at 0xD800
  kSuperIo,                // the chip's configuration ports
  kInterruptRegisters,     // the enable and mask registers that all slots share
  kBoardWatchdogRegister,  // 0xD80A, also lent to the serial-number reader
};
constexpr int kSharedHardwareCount = 5;
// The name of each one's system-wide lock, in their order: every build of the library uses these,
// and brix sim run knows the locks by them.
constexpr const char* kSharedHardwareLockNames[kSharedHardwareCount] = {
    "BrixSDK_CE.sram", "BrixSDK_CE.eeprom", "BrixSDK_CE.superio", "BrixSDK_CE.interrupt-registers",
    "BrixSDK_CE.board-watchdog"};

struct PortBackend {
  const char* name;  // the BRIX_PORTS value that selects it
  uint8_t (*in)(uint16_t port);
  void (*out)(uint16_t port, uint8_t value);
  // Run once when the backend is selected (at load, on the loading thread); nullptr: nothing.
  void (*setUp)();
  // Undoes what setUp did; nullptr when there is nothing to undo.
  void (*release)();
  // Take and give back the lock of a piece of hardware that every process using it shares, once
  // per sequence (never per access). The caller holds the process's own lock of it, so the
  // threads of one process come here one at a time.
  void (*lockShared)(SharedHardware hardware);
  void (*unlockShared)(SharedHardware hardware);
  // Whether this thread's accesses reach the hardware; nullptr: always.
  bool (*reachesHardware)() = nullptr;
};

// The real port instructions; selecting them asks for port rights.
const PortBackend& portbus_X86Backend();
// The development build's backend, the default where there is one; nullptr in a controller
// build (src/hw/no_development_backend.cpp).
const PortBackend* portbus_DevelopmentBackend();

// The backend in use (chosen on first use from BRIX_PORTS; see docs/foundation.md).
const PortBackend& portbus_Backend();
// False when this thread's port accesses reach no hardware (no port rights, or no backend): reads
// then give 0xFF and writes are dropped, so the families ask this before they report success.
bool portbus_ReachesHardware();
// For the library's early unload: releases what the backend in use set up.
void portbus_Release();

inline uint8_t portbus_In(uint16_t port) {
  return portbus_Backend().in(port);
}
inline void portbus_Out(uint16_t port, uint8_t value) {
  portbus_Backend().out(port, value);
}
