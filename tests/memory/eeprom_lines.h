// Reads the EEPROM bus back out of a port access log: the controller's line levels written to
// 0xD800, the start conditions and the bytes clocked after each of them.
#pragma once

#include <cstdint>
#include <vector>

#include "BrixSim.h"

struct EepromTransaction {
  std::vector<uint8_t> bytes;  // the first 8 bits clocked after a start, then each 9 after
};

// Splits the controller's side of the bus into transactions (one per start condition). The
// data level is the controller's own drive (bit 0 with bit 3 set, else released high).
std::vector<EepromTransaction> eepromlines_Decode(const std::vector<BrixSimAccess>& log);
// The data levels at each rising clock edge, in order.
std::vector<int> eepromlines_ClockedLevels(const std::vector<BrixSimAccess>& log);
