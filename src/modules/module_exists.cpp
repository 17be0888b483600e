// Presence of a module in a slot (port handle 0) or of a remote module on a serial line.
#include "BrixSDK_CE.h"
#include "modules/module_address.h"
#include "modules/presence.h"
#include "protocol/command_format.h"
#include "uart/uart_internal.h"

namespace {

constexpr size_t kPresenceReplyRoom = 32;

// Any reply that arrives intact counts as presence; its content is not examined. Addresses
// that two hexadecimal digits cannot carry name no module, and nothing is sent for them.
bool remoteModuleAnswers(KOR_HANDLE port, int32_t address) {
  if (moduleaddress_IsRemote(address)) address = moduleaddress_Remote(address);
  if (!family_AddressFits(kRemoteFamily, address)) return false;
  Command query;
  command_ReadName(kRemoteFamily, address, &query);  // "$FFM" at the most: it always fits
  char reply[kPresenceReplyRoom];
  return uart_SendCmdBounded(port, query.text, reply, sizeof reply) != 0;
}

}  // namespace

int32_t kor_ModuleExists(KOR_HANDLE port, int32_t address) {
  if (port == 0) return presence_SlotHasModule(address) ? 1 : 0;
  return remoteModuleAnswers(port, address) ? 1 : 0;
}
