// The slot facts of every build: the identification byte and the module catalogue.
#include "catalog_facts.h"

#include "BrixSDK_CE.h"
#include "module_catalog.h"

namespace {
// An empty slot reads the SX module's identification byte too, so presence comes first.
bool occupied(int slot) {
  return slot >= 0 && slot < KOR_SLOT_COUNT && kor_ModuleExists(0, slot) == 1;
}
}  // namespace

SlotFacts facts_Slot(int slot) {
  SlotFacts facts;
  if (!occupied(slot)) return facts;
  const uint8_t id = static_cast<uint8_t>(_kor_slot_inp(slot, 0));
  if (id == kIdSerialBus) {
    facts.holds = SlotHolds::kSxModule;
    return facts;
  }
  facts.holds = SlotHolds::kParallelModule;
  const CatalogEntry* entry = catalog_Find(id);
  if (entry == nullptr) return facts;
  facts.channels = {entry->inputs, entry->outputs};
  facts.catalogued = true;
  return facts;
}

bool facts_HoldsSxModule(int slot) {
  return facts_Slot(slot).holds == SlotHolds::kSxModule;
}

bool facts_ParallelChannels(int slot, Channels* channels) {
  const SlotFacts facts = facts_Slot(slot);
  *channels = facts.channels;
  return facts.catalogued;
}
