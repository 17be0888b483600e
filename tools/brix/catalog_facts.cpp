// The slot facts of every build: the identification byte and the module catalogue.
#include "catalog_facts.h"

#include "BrixSDK_CE.h"
#include "module_catalog.h"

namespace {
// An empty slot reads the SX module's identification byte too, so presence comes first.
bool occupied(int slot) {
  return slot >= 0 && slot < kSlotCount && kor_ModuleExists(0, slot) == 1;
}
}  // namespace

bool facts_HoldsSxModule(int slot) {
  return occupied(slot) && _kor_slot_inp(slot, 0) == kIdSerialBus;
}

bool facts_ParallelChannels(int slot, Channels* channels) {
  *channels = {kMaxChannels, kMaxChannels};
  if (!occupied(slot) || facts_HoldsSxModule(slot)) return false;
  const CatalogEntry* entry = catalog_Find(static_cast<uint8_t>(_kor_slot_inp(slot, 0)));
  if (entry == nullptr) return false;
  channels->inputs = entry->inputs;
  channels->outputs = entry->outputs;
  return true;
}
