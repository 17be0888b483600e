// What the library's port accesses cost on the controller of the calling process, whether its
// own or the served one it is attached to: the same loops run in both.
#pragma once

#include "figures.h"

// ns per access of a slot register read and write: "read.median", "write.median", with each
// repetition's figure as the spread.
Figures accesscosts_Ports();
// ms per whole-EEPROM read through kor_ReadMemory: "eeprom.median" etc., and
// "eeprom.accesses", the port accesses one read takes. Throws std::runtime_error when a read
// fails.
Figures accesscosts_Eeprom();
