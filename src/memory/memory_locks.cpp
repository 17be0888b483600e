#include "memory/memory_locks.h"

#include <new>

namespace {
// Placement storage: the locks are built at attach and torn down at detach, not by static
// construction, so their lifetime is exactly the library's attached life.
alignas(PlatformLock) unsigned char gSramStorage[sizeof(PlatformLock)];
alignas(PlatformLock) unsigned char gEepromStorage[sizeof(PlatformLock)];

PlatformLock* asLock(unsigned char* storage) {
  return std::launder(reinterpret_cast<PlatformLock*>(storage));
}
}  // namespace

void memorylocks_Create() {
  new (gSramStorage) PlatformLock();
  new (gEepromStorage) PlatformLock();
}

void memorylocks_Delete() {
  asLock(gEepromStorage)->~PlatformLock();
  asLock(gSramStorage)->~PlatformLock();
}

PlatformLock& memorylocks_Sram() {
  return *asLock(gSramStorage);
}

PlatformLock& memorylocks_Eeprom() {
  return *asLock(gEepromStorage);
}
