// A sequence of port accesses that must reach a piece of hardware whole: a memory block with its
// page register, an EEPROM transfer, a Super I/O session, a read-modify-write of a shared register.
// It holds the process's own lock of the hardware (for its threads) and then the lock that every
// process using the hardware shares (the port backend's: a named system-wide lock on a controller,
// the virtual controller's own otherwise). Both survive a holder that dies: the next one takes
// over and starts its sequence from the beginning.
#pragma once

#include "hw/port_bus.h"

// Holds both locks of hardware for the life of a scope. Not recursive: a sequence never opens a
// second one of the same hardware.
class HardwareSequence {
 public:
  explicit HardwareSequence(SharedHardware hardware);
  ~HardwareSequence();
  HardwareSequence(const HardwareSequence&) = delete;
  HardwareSequence& operator=(const HardwareSequence&) = delete;

 private:
  const SharedHardware hardware_;
};
