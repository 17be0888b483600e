// The raw exchange with an SX module: any command, the whole reply to the caller.
#include "BrixSDK_CE.h"

// The caller's reply buffer has the room that uart_SendCmd assumes; a reply that is neither
// '>' nor '!' fails without a code of its own.
int32_t korsx_SendCmd(KOR_HANDLE port, int32_t slot, const char* command, char* reply) {
  kor_ChangeSlot(slot);
  if (uart_SendCmd(port, command, reply) == 0) return 0;
  return reply[0] == '>' || reply[0] == '!' ? 1 : 0;
}
