// Analog I/O of SX modules (korsx_) and remote modules (tesk_): each operation is written once
// over a Family and exported for both.
#include <algorithm>
#include <array>

#include "BrixSDK_CE.h"
#include "protocol/exchange.h"
#include "protocol/reply_parse.h"

namespace {

// Used by readAI and readAIHex alike, so a change here reaches four exported functions.
constexpr Operation kReadAI{Accept::kEither, Accept::kEither, RefusalCode::kNever};
constexpr Operation kReadAIAll{Accept::kEither, Accept::kGreater, RefusalCode::kNever};
constexpr Operation kWriteAO = operation_WriteOrClear(Accept::kGreater);
constexpr Operation kReadAO{Accept::kBang, Accept::kBang, RefusalCode::kAnything};

// The single reads store a value they read before judging its range.
template <typename T>
int32_t finishReading(const Reading<T>& reading, T* destination) {
  // The value and the code are independent: a reading may carry both. With a value of 12.5 and a
  // nonzero code, 12.5 is stored first and the call then reports the code; without a value the
  // destination keeps its old contents.
  if (reading.value) exchange_Store(destination, *reading.value);
  return reading.code == 0 ? 1 : exchange_Fail(reading.code);
}

// The builder's result is not tested here but handed to exchange_Send as formed. A channel refused
// by the builder leaves command.text unwritten, so the text may be used only when formed is 0.
int32_t readAI(const Family& family, KOR_HANDLE port, int32_t target, int32_t channel,
               int32_t channelCount, float* value) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed =
      command_ReadAI(family, target, channel, channelCount, Digits::kUpper, &command);
  if (!exchange_Send(family, port, target, kReadAI, formed, command, reply)) return 0;
  return finishReading(reply_ReadAI(reply), value);
}

// Same exchange as readAI, but with lower-case digits where the family's command form has them:
// address 0x1A, channel 10 of ten gives "#1aa" instead of "#1AA". The reply is read as raw digits
// into an unsigned value.
int32_t readAIHex(const Family& family, KOR_HANDLE port, int32_t target, int32_t channel,
                  int32_t channelCount, uint32_t* value) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed =
      command_ReadAI(family, target, channel, channelCount, Digits::kLower, &command);
  if (!exchange_Send(family, port, target, kReadAI, formed, command, reply)) return 0;
  return finishReading(reply_ReadAIHex(reply), value);
}

// Copies the elements read; a range code of a field stays as the last error, the result is 1.
// A reply with a field that carries no number delivers nothing.
template <typename T>
int32_t deliverFields(const std::optional<FieldsRead>& read, const T* fields, T* values) {
  // This must come before the copy, since read->count exists only when the parse succeeded.
  if (!read) return exchange_Fail(KOR_ERR_UART_RESPONSE);
  // No capacity is passed in, so values needs room for read->count elements; those after them are
  // left as they were. With null the copy is skipped and the result is still 1.
  if (values != nullptr) std::copy(fields, fields + read->count, values);
  // A code of 0 does not reset the last error here. A caller that wants to know about range codes
  // has to look at the last error even though the result is 1.
  if (read->code != 0) kor_SetLastError(read->code);
  return 1;
}

// Fields are parsed into a local array and copied afterwards, so a reply that fails halfway leaves
// the caller's array untouched.
int32_t readAIAll(const Family& family, KOR_HANDLE port, int32_t target, float* values) {
  Command command;
  char reply[kAllChannelReplyRoom];
  const uint32_t formed = command_ReadAIAll(family, target, &command);
  if (!exchange_Send(family, port, target, kReadAIAll, formed, command, reply)) return 0;
  std::array<float, kMaxAnalogChannels> fields{};
  // The second argument is only a pointer into fields, so it does not matter whether it is
  // evaluated before or after the parse fills the array.
  return deliverFields(reply_ReadAIAll(reply, fields.data(), fields.size()), fields.data(), values);
}

int32_t readAIAllHex(const Family& family, KOR_HANDLE port, int32_t target, uint32_t* values) {
  Command command;
  char reply[kAllChannelReplyRoom];
  const uint32_t formed = command_ReadAIAll(family, target, &command);
  if (!exchange_Send(family, port, target, kReadAIAll, formed, command, reply)) return 0;
  std::array<uint32_t, kMaxAnalogChannels> fields{};
  // The result is kept in a variable because an empty read has to be caught before deliverFields,
  // which would copy nothing and return 1 for it. A failed parse still goes on to deliverFields,
  // which sets its error code.
  const std::optional<FieldsRead> read = reply_ReadAIAllHex(reply, fields.data(), fields.size());
  // The acknowledgement alone holds no reading; it fails without a code of its own.
  if (read && read->count == 0) return 0;
  return deliverFields(read, fields.data(), values);
}

// The reply text is not parsed: the verdict of exchange_Send is the whole result. A value that is
// not finite reaches it as a refusal code in formed.
int32_t writeAO(const Family& family, KOR_HANDLE port, int32_t target, int32_t channel,
                int32_t channelCount, float value) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_WriteAO(family, target, channel, channelCount, value, &command);
  return exchange_Send(family, port, target, kWriteAO, formed, command, reply) ? 1 : 0;
}

// Unlike finishReading, there is no range code beside a value here: either the reply yields a
// number, which is stored, or the call fails and value is not written.
int32_t readAO(const Family& family, KOR_HANDLE port, int32_t target, int32_t channel,
               int32_t channelCount, float* value) {
  Command command;
  char reply[kReplyRoom];
  const uint32_t formed = command_ReadAO(family, target, channel, channelCount, &command);
  if (!exchange_Send(family, port, target, kReadAO, formed, command, reply)) return 0;
  const std::optional<float> read = reply_ReadAO(reply);
  if (!read) return exchange_Fail(KOR_ERR_UART_RESPONSE);
  exchange_Store(value, *read);
  return 1;
}

}  // namespace

// The slot becomes the target of the shared code, and the command builder turns it into the
// address in the text through family_Address.
int32_t korsx_ReadAI(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t channelCount,
                     float* value) {
  return readAI(kSerialBusFamily, port, slot, channel, channelCount, value);
}
int32_t tesk_ReadAI(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                    float* value) {
  return readAI(kRemoteFamily, port, address, channel, channelCount, value);
}

int32_t korsx_ReadAIHex(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t channelCount,
                        uint32_t* value) {
  return readAIHex(kSerialBusFamily, port, slot, channel, channelCount, value);
}
int32_t tesk_ReadAIHex(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                       uint32_t* value) {
  return readAIHex(kRemoteFamily, port, address, channel, channelCount, value);
}

// Takes no channel count: the reply decides how many elements of values are written.
int32_t korsx_ReadAIAll(KOR_HANDLE port, int32_t slot, float* values) {
  return readAIAll(kSerialBusFamily, port, slot, values);
}
int32_t tesk_ReadAIAll(KOR_HANDLE port, int32_t address, float* values) {
  return readAIAll(kRemoteFamily, port, address, values);
}

int32_t korsx_ReadAIAllHex(KOR_HANDLE port, int32_t slot, uint32_t* values) {
  return readAIAllHex(kSerialBusFamily, port, slot, values);
}
int32_t tesk_ReadAIAllHex(KOR_HANDLE port, int32_t address, uint32_t* values) {
  return readAIAllHex(kRemoteFamily, port, address, values);
}

int32_t korsx_WriteAO(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t channelCount,
                      float value) {
  return writeAO(kSerialBusFamily, port, slot, channel, channelCount, value);
}
int32_t tesk_WriteAO(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                     float value) {
  return writeAO(kRemoteFamily, port, address, channel, channelCount, value);
}

int32_t korsx_ReadAO(KOR_HANDLE port, int32_t slot, int32_t channel, int32_t channelCount,
                     float* value) {
  return readAO(kSerialBusFamily, port, slot, channel, channelCount, value);
}
// The channel may go up to 15 here where the command has a channel field, while the write takes 0
// to 9.
int32_t tesk_ReadAO(KOR_HANDLE port, int32_t address, int32_t channel, int32_t channelCount,
                    float* value) {
  return readAO(kRemoteFamily, port, address, channel, channelCount, value);
}
