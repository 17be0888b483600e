// Counters of SX modules (korsx_) and remote modules (tesk_): each operation is written once
// over a Family and exported for both.
#include "BrixSDK_CE.h"
#include "protocol/exchange.h"
#include "protocol/reply_parse.h"

namespace {

// Both families take only '>' here. A reply beginning with '!' makes the serial-bus family store a
// response error; with another first character it returns 0 and stores nothing new.
constexpr Operation kReadCNT{Accept::kGreater, Accept::kGreater, RefusalCode::kOtherAck};
// The serial-bus family takes '>' or '!', the remote family only '!'.
constexpr Operation kClearCNT = operation_WriteOrClear(Accept::kBang);
constexpr Operation kReadOverflow{Accept::kBang, Accept::kBang, RefusalCode::kOtherAck};

// The reply length picks the number base: exactly 12 characters are read as decimal, any other
// length as up to eight hexadecimal digits. So ">0000001A" gives 26, and so does ">00000000026".
int32_t readCNT(const Family& family, KOR_HANDLE port, int32_t target, int32_t channel,
                uint32_t* value) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_ReadCNT(family, target, channel, &command);
  if (!exchange_Send(family, port, target, kReadCNT, formed, command, reply)) return 0;
  const std::optional<uint32_t> read = reply_ReadCNT(reply);
  // An accepted reply can still lack digits, as a bare ">" does; then value stays untouched.
  if (!read) return exchange_Fail(KOR_ERR_UART_RESPONSE);
  exchange_Store(value, *read);
  return 1;
}

int32_t clearCNT(const Family& family, KOR_HANDLE port, int32_t target, int32_t channel) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_ClearCNT(family, target, channel, &command);
  return exchange_Send(family, port, target, kClearCNT, formed, command, reply) ? 1 : 0;
}

// Only replies of 4, 7 or 9 characters carry a value, which starts after the acknowledgement and
// two address characters: "!021" gives 1, "!02001A" is hexadecimal and gives 26, and nine
// characters are read as decimal.
int32_t readOverflow(const Family& family, KOR_HANDLE port, int32_t target, int32_t channel,
                     int32_t* overflow) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_ReadCNTOverflow(family, target, channel, &command);
  if (!exchange_Send(family, port, target, kReadOverflow, formed, command, reply)) return 0;
  const std::optional<OverflowValue> read = reply_ReadCNTOverflow(reply);
  if (!read) return exchange_Fail(KOR_ERR_UART_RESPONSE);
  // A reply of another length still returns 1 but leaves overflow unchanged, so a caller must
  // preset it to notice.
  if (read->written) exchange_Store(overflow, read->value);
  return 1;
}

}  // namespace

int32_t korsx_ReadCNT(KOR_HANDLE port, int32_t slot, int32_t channel, uint32_t* value) {
  return readCNT(kSerialBusFamily, port, slot, channel, value);
}
int32_t tesk_ReadCNT(KOR_HANDLE port, int32_t address, int32_t channel, uint32_t* value) {
  return readCNT(kRemoteFamily, port, address, channel, value);
}

int32_t korsx_ClearCNT(KOR_HANDLE port, int32_t slot, int32_t channel) {
  return clearCNT(kSerialBusFamily, port, slot, channel);
}
int32_t tesk_ClearCNT(KOR_HANDLE port, int32_t address, int32_t channel) {
  return clearCNT(kRemoteFamily, port, address, channel);
}

int32_t korsx_ReadCNTOverflow(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t* overflow) {
  return readOverflow(kSerialBusFamily, port, slot, channel, overflow);
}
int32_t tesk_ReadCNTOverflow(KOR_HANDLE port, int32_t address, int32_t channel, int32_t* overflow) {
  return readOverflow(kRemoteFamily, port, address, channel, overflow);
}
