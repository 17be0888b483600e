// The memories as the page's hex view shows them: pages of bytes, and change counts that tell
// the page when to fetch the page it shows again.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

constexpr uint32_t kPanelPageBytes = 256;

// Counts the changes of one memory's contents, seen by comparing it with the last copy.
class MemoryWatch {
 public:
  explicit MemoryWatch(int memory) : memory_(memory) {}
  // Reads the memory again (in short pieces, so the controller is never held for long) and
  // returns the change count, one more than before when anything changed.
  unsigned long Poll();

 private:
  int memory_;
  std::vector<uint8_t> last_;
  unsigned long version_ = 0;
};

// {"memory", "page", "pageCount", "address", "bytes": [...]} for page of memory
// (BRIXSIM_MEMORY_...); null for an unknown memory or page.
nlohmann::json panel_ReadPage(int memory, uint32_t page);
