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

}  // namespace

void Memories::Reset(const Description& description) {
  Save();
  EepromState& eeprom = eeprom_.state();
  SramState& sram = sram_.state();
  // Changes whose save failed stay when the memory keeps its file: the older file must not
  // replace them, and a later save still writes them.
  const bool keepEeprom = Unsaved(eepromFile_, eeprom.dirty, description.eeprom.file.path);
  const bool keepSram = Unsaved(sramFile_, sram.dirty, description.sram.file.path);
  if (!keepEeprom) {
    eeprom.data.fill(kErasedEeprom);
    eeprom.dirty = false;
    eepromFailing_ = false;
  }
  if (!keepSram) {
    sram.data.fill(kClearedSram);
    sram.dirty = false;
    sramFailing_ = false;
  }
  sram.page = 0;
  Describe(description);
  keepsFiles_ = true;
  sram.present = description.sram.present;
  if (!keepEeprom) load(&eepromFile_, eeprom.data.data(), eeprom.data.size());
  if (!keepSram) load(&sramFile_, sram.data.data(), sram.data.size());
  eeprom_.Reset(description.eeprom, description.cpu.version);
}

bool Memories::Unsaved(const std::string& file, bool dirty, const std::string& nextFile) const {
  return keepsFiles_ && dirty && !file.empty() && file == nextFile;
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
  saveError_.clear();
  const bool eepromSaved =
      Save(eepromFile_, eeprom.data.data(), eeprom.data.size(), &eeprom.dirty, &eepromFailing_);
  const bool sramSaved =
      Save(sramFile_, sram.data.data(), sram.data.size(), &sram.dirty, &sramFailing_);
  return eepromSaved && sramSaved;
}

bool Memories::Save(const std::string& path, const uint8_t* data, size_t size, bool* dirty,
                    bool* failing) {
  if (path.empty() || !*dirty) return true;
  std::string error;
  if (!memoryfile_Save(path, data, size, &error)) {
    // The contents stay changed, so every later save tries again; one message tells of a run of
    // failures, however many tries it takes.
    if (!*failing) std::fprintf(stderr, "BrixSim: %s; tried again at each save\n", error.c_str());
    *failing = true;
    if (saveError_.empty()) saveError_ = error;
    return false;
  }
  if (*failing) std::fprintf(stderr, "BrixSim: %s: saved\n", path.c_str());
  *failing = false;
  *dirty = false;
  return true;
}
