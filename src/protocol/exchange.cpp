/*
 * Carries out one exchange: sends a formed command, lets reply_Judge decide on the answer, and
 * stores a response error when the verdict asks for one.
 */
#include "protocol/exchange.h"

#include <string_view>

#include "protocol/reply_parse.h"
#include "uart/uart_internal.h"

bool exchange_Run(const Family& family, KOR_HANDLE port, int32_t target, const Operation& operation,
                  const Command& command, char* reply, size_t room) {
  // The slot must be selected before the command leaves.
  if (family.selectsSlot) kor_ChangeSlot(target);
  const bool exchanged = uart_SendCmdBounded(port, command.text, reply, room) != 0;
  // After a failed exchange the buffer is not read.
  const Verdict verdict =
      reply_Judge(family, operation, exchanged, exchanged ? std::string_view(reply) : "");
  if (verdict.storeResponseError) kor_SetLastError(KOR_ERR_UART_RESPONSE);
  return verdict.accepted;
}

int32_t exchange_Fail(uint32_t code) {
  kor_SetLastError(code);
  return 0;
}
