#include "protocol/command_format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "BrixSDK_CE.h"

namespace {

constexpr int32_t kWidestRemoteOutputs = 32;
// What each kind of channel field carries. A channel outside it would print more characters and
// could make the text another command: a read of channel 0xA101 at address 1 reads "#01A101",
// which switches output 1 on; a bit write of channel 10 in group A sends "A1" and state "00".
constexpr int64_t kOneDecimalDigit = 9;
constexpr int64_t kOneHexDigit = 0xF;
constexpr int64_t kTwoHexDigits = 0xFF;
// The bit write's state is two decimal digits and the latch selector one: a wider number would
// run into the text ("#01A5150" for state 150, "$01L12" for selector 12).
constexpr int64_t kTwoDecimalDigits = 99;
// Output values of this magnitude and more have no place on a module's scale; every form of the
// write refuses them alike (the longest value text below it, -9999998976.000, still fits).
constexpr double kOutputValueLimit = 1e10;

// Formats into the first room bytes of out; 0 when the whole text fit, else the refusal code.
__attribute__((format(printf, 3, 4))) uint32_t format(Command* out, size_t room,
                                                      const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  const int length = std::vsnprintf(out->text, room, pattern, args);
  va_end(args);
  // vsnprintf returns the length the full text would have, without its zero byte, so a length
  // equal to room is already cut: in 20 bytes 19 characters fit and 20 do not.
  if (length < 0 || static_cast<size_t>(length) >= room) {
    // A cut command could still read as a shorter, different one, so nothing of it is left behind.
    out->text[0] = '\0';
    return KOR_ERR_IO_VALUE_RANGE;
  }
  return KOR_ERR_SUCCESS;
}

// The hexadecimal conversions take unsigned arguments; no negative address or channel is ever
// sent (fieldFits here, family_AddressFits before the exchange).
unsigned hex(int32_t value) {
  // The conversion wraps: -1 would become 0xFFFFFFFF and print eight digits in a field meant for
  // one or two.
  return static_cast<unsigned>(value);
}

unsigned address(const Family& family, int32_t target) {
  return hex(family_Address(family, target));
}

// Whether a number that is printed without a sign fits its field of widest digits.
bool fieldFits(int64_t value, int64_t widest) {
  return value >= 0 && value <= widest;
}

// Up to 16 inputs the input counter commands carry the channel in one digit, above in two.
int64_t widestInputChannel(int32_t inputCount) {
  // With 16 inputs the last channel, 15, is "F"; a 17th input needs "10". The counter builders
  // repeat this test to pick their pattern, and the two must stay in step.
  return inputCount <= 16 ? kOneHexDigit : kTwoHexDigits;
}

// One bit for each output: 5 outputs give (1 << 5) - 1 = 0x1F. The early returns also keep the
// shift within 0 to 31, as shifting a 32-bit value by 32 or by a negative count is undefined.
uint32_t remoteOutputMask(int32_t outputCount) {
  if (outputCount <= 0) return 0;
  if (outputCount >= kWidestRemoteOutputs) return 0xFFFFFFFFu;
  return (1u << outputCount) - 1;
}

}  // namespace

uint32_t command_WriteDO(const Family& family, int32_t target, int32_t outputCount, uint32_t value,
                         Command* out) {
  const unsigned a = address(family, target);
  // These families take exactly four widths. Bits above the width are dropped, so that the field
  // keeps its length: 4 outputs with value 0x1F at address 1 give "@01F".
  if (family.outputWidths == OutputWidths::kExact) {
    switch (outputCount) {
      case 4:
        return format(out, kCommandRoom, "@%02X%01X", a, value & 0xFu);
      case 8:
        return format(out, kCommandRoom, "@%02X%02X", a, value & 0xFFu);
      case 16:
        return format(out, kCommandRoom, "@%02X%04X", a, value & 0xFFFFu);
      case 32:
        return format(out, kCommandRoom, "@%02X%08lX", a, static_cast<unsigned long>(value));
      default:
        return KOR_ERR_IO_CHANNEL_RANGE;
    }
  }
  // Here the count is rounded up to the next field width, and the mask clears the bits of outputs
  // that do not exist: 5 outputs with value 0xFF at address 1 give "@011F".
  const uint32_t masked = value & remoteOutputMask(outputCount);
  if (outputCount >= 1 && outputCount <= 4)
    return format(out, kCommandRoom, "@%02X%01X", a, masked);
  if (outputCount >= 5 && outputCount <= 8)
    return format(out, kCommandRoom, "@%02X%02X", a, masked);
  if (outputCount >= 9 && outputCount <= 16)
    return format(out, kCommandRoom, "@%02X%04X", a, masked);
  return format(out, kCommandRoom, "@%02X%08lX", a, static_cast<unsigned long>(masked));
}

uint32_t command_WriteDOBit(const Family& family, int32_t target, int32_t channel,
                            int32_t outputCount, int32_t state, Command* out) {
  if (family.bitWriteUpTo32Outputs && outputCount > kWidestRemoteOutputs) {
    return KOR_ERR_IO_CHANNEL_RANGE;
  }
  // Channels are grouped by eight: A holds 0..7, B 8..15, C 16..23, D 24 and above.
  char group = 'A';
  int64_t field = channel;
  if (outputCount > 16) {
    const int64_t index = channel < 8 ? 0 : channel < 16 ? 1 : channel < 24 ? 2 : 3;
    group = static_cast<char>('A' + index);
    field = static_cast<int64_t>(channel) - 8 * index;
  } else if (outputCount > 8 && channel >= 8) {
    group = 'B';
    field = static_cast<int64_t>(channel) - 8;
  }
  if (!fieldFits(field, kOneDecimalDigit)) return KOR_ERR_IO_CHANNEL_RANGE;
  if (!fieldFits(state, kTwoDecimalDigits)) return KOR_ERR_IO_VALUE_RANGE;
  return format(out, kCommandRoom, "#%02X%c%01lld%02d", address(family, target), group,
                static_cast<long long>(field), state);
}

uint32_t command_ReadDIO(const Family& family, int32_t target, int32_t inputCount, Command* out) {
  // Only this form depends on the input count; otherwise one query serves any number of inputs.
  if (family.singleInputForm && inputCount == 1) {
    return format(out, kCommandRoom, "@%02XDI", address(family, target));
  }
  return format(out, kCommandRoom, "@%02X", address(family, target));
}

uint32_t command_ReadLatch(const Family& family, int32_t target, int32_t latch, Command* out) {
  if (!fieldFits(latch, kOneDecimalDigit)) return KOR_ERR_IO_VALUE_RANGE;
  return format(out, kCommandRoom, "$%02XL%01d", address(family, target), latch);
}

uint32_t command_ClearLatch(const Family& family, int32_t target, Command* out) {
  return format(out, kCommandRoom, "$%02XC", address(family, target));
}

uint32_t command_ReadDICNT(const Family& family, int32_t target, int32_t channel,
                           int32_t inputCount, Command* out) {
  if (!fieldFits(channel, widestInputChannel(inputCount))) return KOR_ERR_IO_CHANNEL_RANGE;
  const char* pattern = inputCount <= 16 ? "#%02X%01X" : "#%02X%02X";
  return format(out, kCounterCommandRoom, pattern, address(family, target), hex(channel));
}

uint32_t command_ClearDICNT(const Family& family, int32_t target, int32_t channel,
                            int32_t inputCount, Command* out) {
  if (!fieldFits(channel, widestInputChannel(inputCount))) return KOR_ERR_IO_CHANNEL_RANGE;
  const char* pattern = inputCount <= 16 ? "$%02XC%01X" : "$%02XC%02X";
  return format(out, kCommandRoom, pattern, address(family, target), hex(channel));
}

uint32_t command_ReadAI(const Family& family, int32_t target, int32_t channel, int32_t channelCount,
                        Digits digits, Command* out) {
  if (!family.analogChannelByCount) {
    if (!fieldFits(channel, kOneDecimalDigit)) return KOR_ERR_IO_CHANNEL_RANGE;
    return format(out, kCommandRoom, "#%02X%01d", address(family, target), channel);
  }
  const bool lower = digits == Digits::kLower;
  const unsigned a = address(family, target);
  if (channelCount >= 2 && channelCount <= 10) {
    if (!fieldFits(channel, kOneHexDigit)) return KOR_ERR_IO_CHANNEL_RANGE;
    return format(out, kCommandRoom, lower ? "#%02x%01x" : "#%02X%01X", a, hex(channel));
  }
  if (channelCount >= 11 && channelCount <= 20) {
    if (!fieldFits(channel, kTwoHexDigits)) return KOR_ERR_IO_CHANNEL_RANGE;
    return format(out, kCommandRoom, lower ? "#%02x%02x" : "#%02X%02X", a, hex(channel));
  }
  return format(out, kCommandRoom, lower ? "#%02x" : "#%02X", a);
}

uint32_t command_ReadAIAll(const Family& family, int32_t target, Command* out) {
  return format(out, kAllChannelCommandRoom, "#%02X", address(family, target));
}

uint32_t command_WriteAO(const Family& family, int32_t target, int32_t channel,
                         int32_t channelCount, float value, Command* out) {
  if (!std::isfinite(value) || std::fabs(value) >= kOutputValueLimit) return KOR_ERR_IO_VALUE_RANGE;
  const unsigned a = address(family, target);
  const double v = value;
  if (family.singleChannelNoField && channelCount == 1) {
    return format(out, kCommandRoom, "#%02X%06.3f", a, v);
  }
  if (!fieldFits(channel, kOneDecimalDigit)) return KOR_ERR_IO_CHANNEL_RANGE;
  if (channelCount <= 2) return format(out, kCommandRoom, "#%02X%01d%06.3f", a, channel, v);
  // Above two channels the sign is a field of its own; the families disagree about zero.
  const bool plus = family.zeroIsPositive ? v >= 0 : v > 0;
  return format(out, kCommandRoom, plus ? "#%02X%01d+%06.3f" : "#%02X%01d-%06.3f", a, channel,
                std::fabs(v));
}

uint32_t command_ReadAO(const Family& family, int32_t target, int32_t channel, int32_t channelCount,
                        Command* out) {
  if (family.singleChannelNoField && channelCount == 1) {
    return format(out, kCommandRoom, "$%02X6", address(family, target));
  }
  if (!fieldFits(channel, kOneHexDigit)) return KOR_ERR_IO_CHANNEL_RANGE;
  return format(out, kCommandRoom, "$%02X6%01X", address(family, target), hex(channel));
}

uint32_t command_ReadCNT(const Family& family, int32_t target, int32_t channel, Command* out) {
  if (!fieldFits(channel, kOneHexDigit)) return KOR_ERR_IO_CHANNEL_RANGE;
  return format(out, kCounterCommandRoom, "#%02X%01X", address(family, target), hex(channel));
}

uint32_t command_ClearCNT(const Family& family, int32_t target, int32_t channel, Command* out) {
  if (!fieldFits(channel, kOneHexDigit)) return KOR_ERR_IO_CHANNEL_RANGE;
  return format(out, kCounterCommandRoom, "$%02X6%01X", address(family, target), hex(channel));
}

uint32_t command_ReadCNTOverflow(const Family& family, int32_t target, int32_t channel,
                                 Command* out) {
  if (!fieldFits(channel, kOneHexDigit)) return KOR_ERR_IO_CHANNEL_RANGE;
  return format(out, kCounterCommandRoom, "$%02X7%01X", address(family, target), hex(channel));
}

uint32_t command_ReadName(const Family& family, int32_t target, Command* out) {
  // The pattern is shared with tools through the header; it must keep exactly one unsigned
  // conversion to match the argument here.
  return format(out, kCommandRoom, kReadNamePattern, address(family, target));
}
