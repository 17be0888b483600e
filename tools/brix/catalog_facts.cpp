// The digital channel counts of parallel-bus modules come from the module catalogue, which every
// build has (common/module_catalog.h).
#include "BrixSDK_CE.h"
#include "module_catalog.h"
#include "sim_facts.h"

namespace {
constexpr int kSlots = 8;
}  // namespace

bool facts_ParallelChannels(int slot, Channels* channels) {
  if (slot < 0 || slot >= kSlots || kor_ModuleExists(0, slot) != 1) return false;
  const int id = _kor_slot_inp(slot, 0);
  if (id == kIdSerialBus) return false;
  const CatalogEntry* entry = catalog_Find(static_cast<uint8_t>(id));
  if (entry == nullptr) return false;
  channels->inputs = entry->inputs;
  channels->outputs = entry->outputs;
  return true;
}
