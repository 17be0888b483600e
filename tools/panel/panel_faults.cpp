/*
 * Passes chip faults to the controller and keeps the last accepted ones in atomics, so threads can
 * read them without a lock; a refused fault leaves the stored one unchanged.
 */
#include "panel_faults.h"

#include <atomic>

#include "BrixSim.h"

namespace {

std::atomic<int> gEepromFault{BRIXSIM_EEPROM_OK};
std::atomic<int> gSerialNumberFault{BRIXSIM_SERIAL_OK};

}  // namespace

bool panel_SetEepromFault(int fault) {
  if (brixsim_SetEepromFault(fault) == 0) return false;
  gEepromFault = fault;
  return true;
}

bool panel_SetSerialNumberFault(int fault, uint32_t badCrcReads) {
  if (brixsim_SetSerialNumberFault(fault, badCrcReads) == 0) return false;
  gSerialNumberFault = fault;
  return true;
}

PanelChipFaults panel_ChipFaults() {
  return {gEepromFault.load(), gSerialNumberFault.load()};
}
