// The virtual controller's time: one tick per port access, whatever the port. Models that time
// their lines (the one-wire chip, the EEPROM's write cycle, the waveform trace) read it.
#pragma once

#include <cstdint>

struct SimClock {
  uint64_t ticks = 0;
};
