// What exit_during_callback writes, shared with the test that checks the memory files.
#pragma once

#include <cstdint>

constexpr uint32_t kExitSram = 0;
constexpr uint32_t kExitEeprom = 1;
constexpr uint32_t kExitBlock = 256;
constexpr uint32_t kExitSramBlocks = 64;   // the first 16 KiB of the SRAM
constexpr uint32_t kExitEepromBlocks = 4;  // the first 1 KiB of the EEPROM

// The byte that fills block index: never 0x00 or 0xFF, the contents of a fresh SRAM or EEPROM.
constexpr uint8_t exitPattern(uint32_t index) {
  return static_cast<uint8_t>(0x40 + index % 0x80);
}
