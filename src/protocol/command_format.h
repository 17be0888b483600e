// Command texts of the module protocol, formed as pure functions of the family and the
// arguments. Every builder formats into its operation's buffer size with a bounded call and
// returns 0 when the command is ready, or the error code that refuses it before any exchange:
// KOR_ERR_IO_CHANNEL_RANGE for a channel its field cannot carry or a channel count that has no
// command form, KOR_ERR_IO_VALUE_RANGE for a bit state outside 0..99, a latch selector outside
// 0..9, analog values of magnitude 10^10 and more or not finite, and for any text that would not
// fit the buffer. The address is the caller's to check
// (family_AddressFits): a builder formats whatever it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BrixSDK_CE.h"
#include "protocol/family.h"

// Buffer sizes of the commands (the text and its zero byte).
constexpr size_t kCommandRoom = 20;
constexpr size_t kCounterCommandRoom = 12;  // input counter read, counter read, clear, overflow
constexpr size_t kAllChannelCommandRoom = 128;

struct Command {
  char text[kAllChannelCommandRoom];
};

uint32_t command_WriteDO(const Family& family, int32_t target, int32_t outputCount, uint32_t value,
                         Command* out);
uint32_t command_WriteDOBit(const Family& family, int32_t target, int32_t channel,
                            int32_t outputCount, int32_t state, Command* out);
uint32_t command_ReadDIO(const Family& family, int32_t target, int32_t inputCount, Command* out);
uint32_t command_ReadLatch(const Family& family, int32_t target, int32_t latch, Command* out);
uint32_t command_ClearLatch(const Family& family, int32_t target, Command* out);
uint32_t command_ReadDICNT(const Family& family, int32_t target, int32_t channel,
                           int32_t inputCount, Command* out);
uint32_t command_ClearDICNT(const Family& family, int32_t target, int32_t channel,
                            int32_t inputCount, Command* out);

enum class Digits : uint8_t { kUpper, kLower };
// The single analog input read; the raw read of the remote family uses lower-case digits.
uint32_t command_ReadAI(const Family& family, int32_t target, int32_t channel, int32_t channelCount,
                        Digits digits, Command* out);
uint32_t command_ReadAIAll(const Family& family, int32_t target, Command* out);
uint32_t command_WriteAO(const Family& family, int32_t target, int32_t channel,
                         int32_t channelCount, float value, Command* out);
uint32_t command_ReadAO(const Family& family, int32_t target, int32_t channel, int32_t channelCount,
                        Command* out);

uint32_t command_ReadCNT(const Family& family, int32_t target, int32_t channel, Command* out);
uint32_t command_ClearCNT(const Family& family, int32_t target, int32_t channel, Command* out);
uint32_t command_ReadCNTOverflow(const Family& family, int32_t target, int32_t channel,
                                 Command* out);
// The module name query (pattern of its text, which the public header gives programs that send it
// themselves); any intact reply tells that the module is there.
inline constexpr char kReadNamePattern[] = KOR_NAME_QUERY_FORMAT;
uint32_t command_ReadName(const Family& family, int32_t target, Command* out);
