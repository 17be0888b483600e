// Judging and reading replies of the module protocol, as pure functions over the reply text
// (without terminator and checksum). Readers never look past the end of the reply; where a
// reply must carry a number and carries none, they report no value and the operation fails with
// KOR_ERR_UART_RESPONSE instead of storing an undefined one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/family.h"

// Reply buffer sizes (the text and its zero byte).
constexpr size_t kReplyRoom = 20;
constexpr size_t kAllChannelReplyRoom = 1024;
// The all-channel reads write at most this many elements, the most channels a module has.
constexpr size_t kMaxAnalogChannels = 32;

struct Verdict {
  bool accepted;
  bool storeResponseError;  // else the last error stays as the receive left it
};

// Judges the outcome of one exchange: exchanged is false after a time-out or checksum failure.
Verdict reply_Judge(const Family& family, const Operation& operation, bool exchanged,
                    std::string_view reply);

struct DigitalValues {
  uint32_t inputs = 0;
  uint32_t outputs = 0;
};

// The read of inputs and outputs; a side without channels reads 0.
std::optional<DigitalValues> reply_ReadDIO(const Family& family, int32_t inputCount,
                                           int32_t outputCount, std::string_view reply);

struct LatchValues {
  bool written = false;  // false for counts that name no case: the caller's values stay
  DigitalValues values;
};
std::optional<LatchValues> reply_ReadLatch(int32_t inputCount, int32_t outputCount,
                                           std::string_view reply);

// A decimal count after the acknowledgement character and the repeated address.
std::optional<uint32_t> reply_ReadDICNT(std::string_view reply);

// A single analog reading: the value (if the reply carried one) and the code the reading ends
// with (0 for success; range codes come with their value).
template <typename T>
struct Reading {
  std::optional<T> value;
  uint32_t code = 0;
};
Reading<float> reply_ReadAI(std::string_view reply);
Reading<uint32_t> reply_ReadAIHex(std::string_view reply);

// All-channel reads: the elements written into out (at most max) and the last range code of a
// field (0 when none); nullopt when a field carries no number, which makes the whole reply one
// without a number. The raw read reports its marker fields with the range codes too. A reply of
// the acknowledgement character alone gives one element 0.0 in engineering units and no element
// (count 0) in raw readings.
struct FieldsRead {
  size_t count = 0;
  uint32_t code = 0;
};
std::optional<FieldsRead> reply_ReadAIAll(std::string_view reply, float* out, size_t max);
std::optional<FieldsRead> reply_ReadAIAllHex(std::string_view reply, uint32_t* out, size_t max);

std::optional<float> reply_ReadAO(std::string_view reply);
std::optional<uint32_t> reply_ReadCNT(std::string_view reply);

struct OverflowValue {
  bool written = false;  // false when the reply's length names no form
  int32_t value = 0;
};
std::optional<OverflowValue> reply_ReadCNTOverflow(std::string_view reply);
