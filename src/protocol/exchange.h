// The one step of the protocol that moves bytes: select the slot (serial-bus family), send the
// command and receive the reply within the bound of the reply buffer, judge it and store the
// error code the family calls for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BrixSDK_CE.h"
#include "protocol/command_format.h"
#include "protocol/family.h"

// Returns true when the reply was accepted; reply then holds it. A reply longer than room - 1
// characters is a failed exchange.
bool exchange_Run(const Family& family, KOR_HANDLE port, int32_t target, const Operation& operation,
                  const Command& command, char* reply, size_t room);

// The same for a command that its builder formed (formed 0) or refused (formed is the code
// to store; nothing is sent). A target whose address the command cannot carry is refused with
// KOR_ERR_IO_SLOT_RANGE first, whatever the builder made of it.
template <size_t N>
bool exchange_Send(const Family& family, KOR_HANDLE port, int32_t target,
                   const Operation& operation, uint32_t formed, const Command& command,
                   char (&reply)[N]) {
  if (!family_AddressFits(family, target)) formed = KOR_ERR_IO_SLOT_RANGE;
  if (formed != 0) {
    kor_SetLastError(formed);
    return false;
  }
  return exchange_Run(family, port, target, operation, command, reply, N);
}

// Ends an operation whose accepted reply could not be read: stores code, returns 0.
int32_t exchange_Fail(uint32_t code);

// Stores an output; a null pointer takes nothing.
template <typename T>
void exchange_Store(T* destination, T value) {
  if (destination != nullptr) *destination = value;
}
