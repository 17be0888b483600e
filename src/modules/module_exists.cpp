// Presence of a module in a slot (port handle 0) or of a remote module on a serial line.
#include <cstdio>

#include "BrixSDK_CE.h"
#include "modules/presence.h"
#include "uart/uart_internal.h"

namespace {

constexpr int32_t kRemoteAddressBase = 4096;
constexpr int32_t kMaxRemoteAddress = 0xFF;
constexpr size_t kPresenceReplyRoom = 32;

// Any reply that arrives intact counts as presence; its content is not examined. Addresses
// that two hexadecimal digits cannot carry name no module, and nothing is sent for them.
bool remoteModuleAnswers(KOR_HANDLE port, int32_t address) {
  if (address >= kRemoteAddressBase) address -= kRemoteAddressBase;
  if (address < 0 || address > kMaxRemoteAddress) return false;
  char query[8];
  std::snprintf(query, sizeof query, "$%02XM", static_cast<unsigned>(address));
  char reply[kPresenceReplyRoom];
  return uart_SendCmdBounded(port, query, reply, sizeof reply) != 0;
}

}  // namespace

int32_t kor_ModuleExists(KOR_HANDLE port, int32_t address) {
  if (port == 0) return presence_SlotHasModule(address) ? 1 : 0;
  return remoteModuleAnswers(port, address) ? 1 : 0;
}
