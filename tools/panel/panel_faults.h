// Faults of the memory chips set from the panel. BrixSim.h can set them but not read them back,
// so the panel shows the last ones it set (a description's own fault shows as none).
#pragma once

#include <cstdint>

struct PanelChipFaults {
  int eeprom = 0;        // BRIXSIM_EEPROM_...
  int serialNumber = 0;  // BRIXSIM_SERIAL_...
};

// Sets the EEPROM's fault and remembers it; false for an unknown fault.
bool panel_SetEepromFault(int fault);
// Sets the serial-number chip's fault with its count of broken-CRC reads and remembers it.
bool panel_SetSerialNumberFault(int fault, uint32_t badCrcReads);
PanelChipFaults panel_ChipFaults();
