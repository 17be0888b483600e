/*
 * Picks the source of a module's output value and cuts it to the channel count.
 */
#include "parallel_outputs.h"

#include <optional>

#include "sim_facts.h"

namespace {
constexpr int kValueBits = 32;

uint32_t lowBits(uint32_t value, int count) {
  if (count >= kValueBits) return value;
  // Count 3 masks with 0b111; 32 returned earlier, as that shift is undefined.
  return count <= 0 ? 0 : value & ((uint32_t{1} << count) - 1);
}
}  // namespace

uint32_t paralleloutputs_Shown(int slot, int count, bool wrote, uint32_t libraryCopy) {
  const std::optional<uint32_t> latched = wrote ? std::nullopt : facts_LatchedOutputs(slot);
  return lowBits(latched ? *latched : libraryCopy, count);
}
