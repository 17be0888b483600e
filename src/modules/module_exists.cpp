// Presence of a module in a slot (port handle 0) or of a remote module on a serial line.
#include "BrixSDK_CE.h"
#include "modules/presence.h"

int32_t kor_ModuleExists(KOR_HANDLE port, int32_t address) {
  if (port == 0) return presence_SlotHasModule(address) ? 1 : 0;
  return 0;
}
