// What the library's port accesses cost on the controller of the calling process, whether its
// own or the served one it is attached to: the same loops run in both.
#pragma once

#include "figures.h"

// Both costs, the same loops on either side:
// - ns per access of a slot register read and write: "read.median", "write.median" etc., the
//   spread of the repetitions' figures;
// - ms per whole-EEPROM read through kor_ReadMemory: "eeprom.median" etc., "eeprom.bytes", and
//   "eeprom.accesses", the port accesses one read takes.
// Throws std::runtime_error when an EEPROM read fails.
Figures accesscosts_Measure();
