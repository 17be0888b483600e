/*
 * Detects changes in a memory by comparing it with a kept copy, and cuts a memory into fixed pages
 * for display. Both paths read through brixsim_PeekMemory and stop when it returns 0. Only the
 * watch keeps state between calls.
 */
#include "panel_memory.h"

#include <algorithm>
#include <cstring>

#include "BrixSim.h"

namespace {

constexpr uint32_t kPieceBytes = 64 * 1024;

}  // namespace

unsigned long MemoryWatch::Poll() {
  const uint32_t size = brixsim_MemorySize(memory_);
  if (size != last_.size()) {
    last_.assign(size, 0);
    ++version_;
  }
  bool changed = false;
  uint8_t piece[kPieceBytes];
  for (uint32_t address = 0; address < size; address += kPieceBytes) {
    // The last piece may be short: 100000 bytes are read as 65536 and then 34464.
    const uint32_t length = std::min(kPieceBytes, size - address);
    if (brixsim_PeekMemory(memory_, address, piece, length) == 0) break;
    if (std::memcmp(piece, last_.data() + address, length) == 0) continue;
    std::memcpy(last_.data() + address, piece, length);
    changed = true;
  }
  if (changed) ++version_;
  return version_;
}

nlohmann::json panel_ReadPage(int memory, uint32_t page) {
  const uint32_t size = brixsim_MemorySize(memory);
  // Only whole pages count, so a size below 256 gives no pages and each request returns null.
  const uint32_t pageCount = size / kPanelPageBytes;
  if (page >= pageCount) return nullptr;
  uint8_t bytes[kPanelPageBytes];
  if (brixsim_PeekMemory(memory, page * kPanelPageBytes, bytes, sizeof bytes) == 0) return nullptr;
  return {{"memory", memory == BRIXSIM_MEMORY_EEPROM ? "eeprom" : "sram"},
          {"page", page},
          {"pageCount", pageCount},
          {"address", page * kPanelPageBytes},
          {"bytes", std::vector<uint8_t>(bytes, bytes + sizeof bytes)}};
}
