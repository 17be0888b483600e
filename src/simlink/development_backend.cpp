// The development build's port backend: every access goes to the virtual controller of the
// process, which is attached when the backend is selected and detached at the library's early
// unload, and the controller keeps the locks of the hardware sequences.
#include "BrixSim.h"
#include "hw/port_bus.h"
#include "simlink/sim_hooks.h"

namespace {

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

}  // namespace

// The controller's own entry points, so that a port access makes no call of its own here. Made on
// first use: where the controller's functions are imported, their addresses are known only once
// the program runs, and the backend is chosen while the library's statics are made.
const PortBackend* portbus_DevelopmentBackend() {
  static const PortBackend backend{"sim",           brixsim_In,    brixsim_Out,    simhooks_Attach,
                                   simhooks_Detach, simLockShared, simUnlockShared};
  return &backend;
}
