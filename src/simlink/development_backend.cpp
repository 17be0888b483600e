// The development build's port backend: every access goes to the virtual controller of the
// process, which is attached when the backend is selected and detached at the library's early
// unload, and the controller keeps the locks of the hardware sequences.
#include "BrixSim.h"
#include "hw/port_bus.h"
#include "simlink/sim_hooks.h"

namespace {

uint8_t simIn(uint16_t port) {
  return brixsim_In(port);
}
void simOut(uint16_t port, uint8_t value) {
  brixsim_Out(port, value);
}

// The controller keeps the locks every process attached to it shares, in the order of
// SharedHardware.
static_assert(static_cast<int>(SharedHardware::kSram) == BRIXSIM_HARDWARE_SRAM &&
                  static_cast<int>(SharedHardware::kEeprom) == BRIXSIM_HARDWARE_EEPROM &&
                  static_cast<int>(SharedHardware::kSuperIo) == BRIXSIM_HARDWARE_SUPERIO &&
                  static_cast<int>(SharedHardware::kInterruptRegisters) ==
                      BRIXSIM_HARDWARE_INTERRUPT_REGISTERS &&
                  static_cast<int>(SharedHardware::kBoardWatchdogRegister) ==
                      BRIXSIM_HARDWARE_BOARD_WATCHDOG &&
                  kSharedHardwareCount == BRIXSIM_HARDWARE_COUNT,
              "the hardware numbers of the library and the controller differ");

void simLockShared(SharedHardware hardware) {
  brixsim_LockHardware(static_cast<int>(hardware));
}
void simUnlockShared(SharedHardware hardware) {
  brixsim_UnlockHardware(static_cast<int>(hardware));
}

const PortBackend kSimBackend{"sim",           simIn,         simOut,         simhooks_Attach,
                              simhooks_Detach, simLockShared, simUnlockShared};

}  // namespace

const PortBackend* portbus_DevelopmentBackend() {
  return &kSimBackend;
}
