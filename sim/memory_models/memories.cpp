#include "memory_models/memories.h"

#include <cstdio>

#include "memory_models/memory_file.h"

namespace {
// An erased EEPROM reads all ones; the SRAM of a new controller holds zeros.
constexpr uint8_t kErasedEeprom = 0xFF;
constexpr uint8_t kClearedSram = 0x00;

// Loads path into data after clearing away what killed saves left. The description's check has
// vouched for the file; one that changed since is reported and not used (nor overwritten later).
void load(std::string* path, uint8_t* data, size_t size) {
  if (path->empty()) return;
  memoryfile_RemoveStale(*path);
  std::string error;
  if (memoryfile_Load(*path, data, size, &error)) return;
  std::fprintf(stderr, "BrixSim: %s; the memory is kept in memory only\n", error.c_str());
  path->clear();
}

bool save(const std::string& path, const uint8_t* data, size_t size, bool* dirty) {
  if (path.empty() || !*dirty) return true;
  std::string error;
  if (!memoryfile_Save(path, data, size, &error)) {
    std::fprintf(stderr, "BrixSim: %s\n", error.c_str());
    return false;
  }
  *dirty = false;
  return true;
}

}  // namespace

void Memories::Reset(const Description& description) {
  Save();
  EepromState& eeprom = eeprom_.state();
  SramState& sram = sram_.state();
  eeprom.data.fill(kErasedEeprom);
  eeprom.dirty = false;
  sram.data.fill(kClearedSram);
  sram.dirty = false;
  sram.page = 0;
  Describe(description);
  keepsFiles_ = true;
  sram.present = description.sram.present;
  load(&eepromFile_, eeprom.data.data(), eeprom.data.size());
  load(&sramFile_, sram.data.data(), sram.data.size());
  eeprom_.Reset(description.eeprom, description.cpu.version);
}

void Memories::Describe(const Description& description) {
  eepromFile_ = description.eeprom.file.path;
  sramFile_ = description.sram.file.path;
  keepsFiles_ = false;
}

bool Memories::Save() {
  if (!keepsFiles_) return true;
  EepromState& eeprom = eeprom_.state();
  SramState& sram = sram_.state();
  const bool eepromSaved = save(eepromFile_, eeprom.data.data(), eeprom.data.size(), &eeprom.dirty);
  const bool sramSaved = save(sramFile_, sram.data.data(), sram.data.size(), &sram.dirty);
  return eepromSaved && sramSaved;
}
