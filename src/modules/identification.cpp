// Which module sits in a slot: presence from the backplane, type and name from the module's
// identification byte and the module catalogue.
#include <cstring>

#include "BrixSDK_CE.h"
#include "hw/backplane_ports.h"
#include "hw/port_bus.h"
#include "hw/slot_address.h"
#include "module_catalog.h"
#include "modules/presence.h"

namespace {

// Counts the terminator: "Invalid slot" is 12 characters plus one, exactly 13, so a caller's
// buffer needs at least this room.
constexpr size_t kNameRoom = 13;
constexpr char kInvalidSlot[] = "Invalid slot";
constexpr char kSerialBusName[] = "SX Module";

uint8_t identificationOf(int32_t slot) {
  return static_cast<uint8_t>(_kor_slot_inp(slot, 0));
}

}  // namespace

bool presence_SlotsReachable() {
  if (portbus_ReachesHardware()) return true;
  kor_SetLastError(KOR_ERR_MODULE_NOT_EXISTS);
  return false;
}

bool presence_SlotHasModule(int32_t slot) {
  if (slot < 0 || slot >= kSlotCount || !portbus_ReachesHardware()) return false;
  return (_kor_inp(kPortPresence) & (1 << slot)) == 0;
}

int32_t kor_GetModuleName(int32_t slot, char* name) {
  if (name == nullptr) return 0;
  // Only the low byte counts: 0x103 names slot 3.
  const int32_t s = slot & 0xFF;
  if (s > kor_GetSlotCount()) {
    std::memcpy(name, kInvalidSlot, sizeof kInvalidSlot);
    return 0;
  }
  // An empty slot leaves the caller an empty string, not old buffer contents.
  name[0] = '\0';
  if (!presence_SlotHasModule(s)) return 0;
  const uint8_t id = identificationOf(s);
  if (id == kIdSerialBus) {
    std::memcpy(name, kSerialBusName, sizeof kSerialBusName);
    return kIdSerialBus;
  }
  const CatalogEntry* entry = catalog_Find(id);
  catalog_ModelName(entry, name, kNameRoom);
  return entry != nullptr ? entry->model : kModelUnknown;
}

int32_t kor_GetModuleType(int32_t slot) {
  const int32_t s = slot & 0xFF;
  if (s > kor_GetSlotCount() - 1) return 0;
  if (!presence_SlotHasModule(s)) return 0;
  // Read only after the presence check; an identification byte the catalogue lacks gives
  // kTypeUnknown.
  const CatalogEntry* entry = catalog_Find(identificationOf(s));
  return entry != nullptr ? entry->type : kTypeUnknown;
}
