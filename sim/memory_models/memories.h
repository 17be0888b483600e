// The controller's two non-volatile memories, the EEPROM and the SRAM models, with their
// backing files: contents are loaded at each reset and saved (atomically) before the next reset,
// on request, and when the virtual controller is destroyed at the end of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bus/sim_clock.h"
#include "description/description.h"
#include "memory_models/eeprom_model.h"
#include "memory_models/sram_model.h"

class Memories {
 public:
  Memories(EepromState& eeprom, SramState& sram, const SimClock& clock)
      : eeprom_(eeprom, clock), sram_(sram) {}
  ~Memories() { Save(); }
  Memories(const Memories&) = delete;
  Memories& operator=(const Memories&) = delete;

  // Saves what changed, then loads the memories the description names (a memory whose changes
  // could not be saved keeps them instead, when it keeps its file).
  void Reset(const Description& description);
  // Names the files of a description whose memories another process loaded and keeps: they
  // are reported, never written here.
  void Describe(const Description& description);
  // Writes changed contents to their files; false when one failed, which stays changed and is
  // written at a later save. stderr hears once of each run of failures of a file, and of its end.
  bool Save();
  // Why the last Save failed ("" after one that succeeded).
  const std::string& saveError() const { return saveError_; }

  EepromModel& eeprom() { return eeprom_; }
  const EepromModel& eeprom() const { return eeprom_; }
  SramModel& sram() { return sram_; }
  // False for a controller described without SRAM: its ports are left unmapped.
  bool sramPresent() const { return sram_.state().present; }
  // The files that keep the contents ("" for a memory kept in memory only).
  const std::string& eepromFile() const { return eepromFile_; }
  const std::string& sramFile() const { return sramFile_; }

 private:
  EepromModel eeprom_;
  SramModel sram_;
  std::string eepromFile_;
  std::string sramFile_;
  bool Save(const std::string& path, const uint8_t* data, size_t size, bool* dirty, bool* failing);
  // Whether a memory kept in file holds changes not saved yet and keeps the file at a reset.
  bool Unsaved(const std::string& file, bool dirty, const std::string& nextFile) const;

  std::string saveError_;
  bool keepsFiles_ = false;     // this process loaded the files and writes them
  bool eepromFailing_ = false;  // the last save of the file failed: said already
  bool sramFailing_ = false;
};
