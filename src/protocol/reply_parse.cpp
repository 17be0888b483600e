#include "protocol/reply_parse.h"

#include <algorithm>
#include <charconv>

#include "BrixSDK_CE.h"

namespace {

constexpr char kGreater = '>';
constexpr char kBang = '!';
constexpr size_t kDataStart = 1;         // after the acknowledgement character
constexpr size_t kDataAfterAddress = 3;  // after the acknowledgement and the address
constexpr size_t kUnlimited = 0;
constexpr size_t kLongestBangReading = 8;  // a longer '!' reply to an analog read is wrong
constexpr size_t kValueDigits = 8;         // hexadecimal digits of a 32-bit value
constexpr size_t kRawDigits = 4;
constexpr uint32_t kOverRangeMarker = 0x7FFF;
constexpr uint32_t kUnderRangeMarker = 0x8000;

// The characters from position on (empty when the reply is shorter).
std::string_view from(std::string_view text, size_t position) {
  return position < text.size() ? text.substr(position) : std::string_view();
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

int digitValue(char c, int base) {
  int value = 36;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value < base ? value : -1;
}

bool isBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads a decimal number the way a scanf integer conversion of the given width does: leading
// blanks, an optional sign (counted in the width), then digits. A value too large for 32 bits
// keeps its low 32 bits.
std::optional<uint32_t> scanDecimal(std::string_view text, size_t width = kUnlimited) {
  constexpr int kBase = 10;
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  size_t left = width == kUnlimited ? text.size() : width;
  bool negative = false;
  if (i < text.size() && left > 0 && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
    --left;
  }
  uint32_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && digits < left; ++i, ++digits) {
    const int digit = digitValue(text[i], kBase);
    if (digit < 0) break;
    value = value * kBase + static_cast<uint32_t>(digit);
  }
  if (digits == 0) return std::nullopt;
  return negative ? 0u - value : value;
}

// A hexadecimal field: at most width digits from its first character (any number when width is
// kUnlimited), nothing else. A sign or a blank is no digit, so ">-1" carries no value rather than
// 0xFFFFFFFF.
std::optional<uint32_t> scanHex(std::string_view text, size_t width) {
  const size_t limit = width == kUnlimited ? text.size() : std::min(width, text.size());
  uint32_t value = 0;
  size_t digits = 0;
  for (; digits < limit; ++digits) {
    const int digit = digitValue(text[digits], 16);
    if (digit < 0) break;
    value = value * 16u + static_cast<uint32_t>(digit);
  }
  if (digits == 0) return std::nullopt;
  return value;
}

size_t decimalDigits(std::string_view text, size_t position) {
  size_t end = position;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - position;
}

// The decimal form of a reading, after leading blanks: an optional sign, digits, an optional
// point and digits (one digit at least), ending at the first other character. Nothing else is a
// number: not "inf" or "nan", not a second sign, not an exponent or hexadecimal form. Only the
// checked digits reach std::from_chars, which by itself takes inf, nan and a sign of its own. A
// value too large for a float carries no number either; one too small for it reads as zero.
std::optional<float> scanFloat(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t start = i;
  const size_t wholeDigits = decimalDigits(text, start);
  size_t end = start + wholeDigits;
  size_t fractionDigits = 0;
  if (end < text.size() && text[end] == '.') {
    fractionDigits = decimalDigits(text, end + 1);
    end += 1 + fractionDigits;
  }
  if (wholeDigits + fractionDigits == 0) return std::nullopt;
  float value = 0;
  const auto [stop, error] =
      std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) {
    const bool belowOne = text.find_first_not_of('0', start) >= start + wholeDigits;
    if (!belowOne) return std::nullopt;
    value = 0;
  } else if (error != std::errc() || stop != text.data() + end) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

uint32_t byteCount(int32_t channels) {
  if (channels <= 0) return 0;
  return static_cast<uint32_t>(channels / 8 + (channels % 8 != 0 ? 1 : 0));
}

// One side of the read of inputs and outputs: the hexadecimal text cut to 16 bits for two
// bytes and to 8 bits otherwise; a side without bytes reads 0.
std::optional<uint32_t> dioSide(std::string_view text, uint32_t bytes) {
  if (bytes == 0) return 0u;
  const std::optional<uint32_t> value = scanHex(text, kUnlimited);
  if (!value) return std::nullopt;
  return *value & (bytes == 2 ? 0xFFFFu : 0xFFu);
}

// The latch value of the one side that has channels.
std::optional<uint32_t> latchSide(std::string_view reply, int32_t channels) {
  const std::optional<uint32_t> value = scanHex(from(reply, kDataStart), kValueDigits);
  if (!value) return std::nullopt;
  constexpr size_t kFullLatchReply = 9;
  if (reply.size() >= kFullLatchReply) return value;
  return channels <= 8 ? *value >> 16 : *value >> 8;
}

// The hexadecimal digits at [position, position + count) of the reply.
std::optional<uint32_t> digitsAt(std::string_view reply, size_t position, size_t count) {
  const std::string_view field = from(reply, position).substr(0, count);
  if (field.size() != count) return std::nullopt;
  for (char c : field) {
    if (digitValue(c, 16) < 0) return std::nullopt;
  }
  return scanHex(field, count);
}

// Range code of one engineering field of the all-channel read.
uint32_t fieldRangeCode(std::string_view field) {
  if (field == "-0000" || startsWith(field, "-999.99") || startsWith(field, "-9999.9")) {
    return KOR_ERR_UART_UNDER_RANGE;
  }
  if (startsWith(field, "+9999") || startsWith(field, "+999.99")) return KOR_ERR_UART_EXCEED_RANGE;
  return 0;
}

}  // namespace

Verdict reply_Judge(const Family& family, const Operation& operation, bool exchanged,
                    std::string_view reply) {
  if (!exchanged) return {false, family.codeOnFailedExchange};
  const char ack = reply.empty() ? '\0' : reply[0];
  const Accept accept = family_Accept(family, operation);
  const bool greaterOk = accept == Accept::kGreater || accept == Accept::kEither;
  const bool bangOk = accept == Accept::kBang || accept == Accept::kEither;
  if ((ack == kGreater && greaterOk) || (ack == kBang && bangOk)) return {true, false};
  if (family.codeOnEveryRefusal) return {false, true};
  switch (operation.serialBusRefusal) {
    case RefusalCode::kAnything:
      return {false, true};
    case RefusalCode::kOtherAck:
      return {false, ack == kGreater || ack == kBang};
    case RefusalCode::kNever:
      break;
  }
  return {false, false};
}

std::optional<DigitalValues> reply_ReadDIO(const Family& family, int32_t inputCount,
                                           int32_t outputCount, std::string_view reply) {
  size_t start = kDataStart;
  constexpr size_t kSingleInputMarker = 3;
  if (family.singleInputForm && inputCount == 1 && reply.size() > kSingleInputMarker &&
      reply[kSingleInputMarker] == '0') {
    start = kSingleInputMarker + 1;
  }
  const std::string_view data = from(reply, start);
  DigitalValues values;
  if (outputCount >= 32 && inputCount == 0) {
    const std::optional<uint32_t> outputs = scanHex(data, kValueDigits);
    if (!outputs) return std::nullopt;
    values.outputs = *outputs;
    return values;
  }
  if (inputCount >= 32 && outputCount == 0) {
    const std::optional<uint32_t> inputs = scanHex(data, kValueDigits);
    if (!inputs) return std::nullopt;
    values.inputs = *inputs;
    return values;
  }
  const uint32_t outputBytes = byteCount(outputCount);
  const uint32_t inputBytes = byteCount(inputCount);
  const std::string_view outputText = data.substr(0, 2 * size_t{outputBytes});
  const std::string_view inputText =
      from(data, outputText.size()).substr(0, 2 * size_t{inputBytes});
  const std::optional<uint32_t> outputs = dioSide(outputText, outputBytes);
  const std::optional<uint32_t> inputs = dioSide(inputText, inputBytes);
  if (!outputs || !inputs) return std::nullopt;
  values.outputs = *outputs;
  values.inputs = *inputs;
  return values;
}

std::optional<LatchValues> reply_ReadLatch(int32_t inputCount, int32_t outputCount,
                                           std::string_view reply) {
  LatchValues latch;
  std::optional<uint32_t> inputs;
  std::optional<uint32_t> outputs;
  const int64_t total = int64_t{inputCount} + outputCount;
  if (inputCount == 0 && outputCount > 0) {
    inputs = 0;
    outputs = latchSide(reply, outputCount);
  } else if (inputCount > 0 && outputCount == 0) {
    inputs = latchSide(reply, inputCount);
    outputs = 0;
  } else if (inputCount > 0 && outputCount > 0 && total <= 8) {
    inputs = digitsAt(reply, 4, 1);
    outputs = digitsAt(reply, 2, 1);
  } else if (inputCount > 0 && outputCount > 0 && total <= 16) {
    inputs = digitsAt(reply, 3, 2);
    outputs = digitsAt(reply, 1, 2);
  } else if (inputCount > 0 && outputCount > 0) {
    const std::optional<uint32_t> both = scanHex(from(reply, 2), kValueDigits);
    if (both) {
      inputs = *both & 0xFFFFu;
      outputs = *both >> 16;
    }
  } else {
    return latch;
  }
  if (!inputs || !outputs) return std::nullopt;
  latch.written = true;
  latch.values.inputs = *inputs;
  latch.values.outputs = *outputs;
  return latch;
}

std::optional<uint32_t> reply_ReadDICNT(std::string_view reply) {
  return scanDecimal(from(reply, kDataAfterAddress));
}

Reading<float> reply_ReadAI(std::string_view reply) {
  Reading<float> reading;
  if (!reply.empty() && reply[0] == kBang && reply.size() > kLongestBangReading) {
    reading.code = KOR_ERR_UART_RESPONSE;
    return reading;
  }
  reading.value = scanFloat(from(reply, kDataStart));
  if (!reading.value) {
    reading.code = KOR_ERR_UART_RESPONSE;
  } else if (reply[0] == kGreater) {
    // A reply of exactly eight characters such as >-0000.0 is a valid reading of zero.
    constexpr size_t kZeroReading = 8;
    if (startsWith(reply, ">-0000") && reply.size() != kZeroReading) {
      reading.code = KOR_ERR_UART_UNDER_RANGE;
    } else if (startsWith(reply, ">+9999") || startsWith(reply, ">+999.99")) {
      reading.code = KOR_ERR_UART_EXCEED_RANGE;
    }
  }
  return reading;
}

Reading<uint32_t> reply_ReadAIHex(std::string_view reply) {
  Reading<uint32_t> reading;
  if (!reply.empty() && reply[0] == kBang && reply.size() > kLongestBangReading) {
    reading.code = KOR_ERR_UART_RESPONSE;
    return reading;
  }
  // The signed range texts are markers, not numbers: they read as the raw range markers that
  // the all-channel read gives them.
  if (startsWith(reply, ">-0000")) return {kUnderRangeMarker, KOR_ERR_UART_UNDER_RANGE};
  if (startsWith(reply, ">+9999")) return {kOverRangeMarker, KOR_ERR_UART_EXCEED_RANGE};
  reading.value = scanHex(from(reply, kDataStart), kRawDigits);
  if (!reading.value) {
    reading.code = KOR_ERR_UART_RESPONSE;
  } else if (startsWith(reply, ">8000")) {
    reading.code = KOR_ERR_UART_UNDER_RANGE;
  } else if (startsWith(reply, ">7FFF")) {
    reading.code = KOR_ERR_UART_EXCEED_RANGE;
  }
  return reading;
}

std::optional<FieldsRead> reply_ReadAIAll(std::string_view reply, float* out, size_t max) {
  // Fields are 7 characters wide and start with a sign, or with a blank standing in for '+'.
  constexpr size_t kFieldWidth = 7;
  FieldsRead read;
  const size_t length = reply.size();
  if (length == kDataStart) {
    // The acknowledgement alone reads as one field of 0.0.
    if (max > 0) out[read.count++] = 0.0f;
    return read;
  }
  size_t start = kDataStart;
  for (size_t i = kDataStart; i <= length && read.count < max; ++i) {
    const char c = i < length ? reply[i] : '\0';
    const bool boundary =
        c == '+' || c == '-' || i == length || (c == ' ' && (i - 1) % kFieldWidth == 0);
    if (!boundary) continue;
    if (i == kDataStart) continue;  // the first field starts here
    std::string_view field = reply.substr(start, i - start);
    if (const uint32_t code = fieldRangeCode(field)) read.code = code;
    if (field == "-0000") field = "-9999";
    const std::optional<float> value = scanFloat(field);
    if (!value) return std::nullopt;
    out[read.count++] = *value;
    start = i;
  }
  return read;
}

std::optional<FieldsRead> reply_ReadAIAllHex(std::string_view reply, uint32_t* out, size_t max) {
  constexpr size_t kMarkerWidth = 5;
  FieldsRead read;
  size_t p = kDataStart;
  while (p < reply.size() && read.count < max) {
    const char c = reply[p];
    if (c == '+' || c == '-') {
      out[read.count++] = c == '+' ? kOverRangeMarker : kUnderRangeMarker;
      read.code = c == '+' ? KOR_ERR_UART_EXCEED_RANGE : KOR_ERR_UART_UNDER_RANGE;
      p += kMarkerWidth;
    } else {
      // A reading is four hexadecimal digits; anything else is no raw reading.
      const std::optional<uint32_t> value = digitsAt(reply, p, kRawDigits);
      if (!value) return std::nullopt;
      out[read.count++] = *value;
      p += kRawDigits;
    }
  }
  return read;
}

std::optional<float> reply_ReadAO(std::string_view reply) {
  return scanFloat(from(reply, kDataAfterAddress));
}

std::optional<uint32_t> reply_ReadCNT(std::string_view reply) {
  constexpr size_t kDecimalCounterReply = 12;
  if (reply.size() == kDecimalCounterReply) return scanDecimal(from(reply, kDataStart));
  return scanHex(from(reply, kDataStart), kValueDigits);
}

std::optional<OverflowValue> reply_ReadCNTOverflow(std::string_view reply) {
  const std::string_view data = from(reply, kDataAfterAddress);
  std::optional<uint32_t> value;
  switch (reply.size()) {
    case 4:
      value = scanDecimal(data, 1);
      break;
    case 9:
      value = scanDecimal(data);
      break;
    case 7:
      value = scanHex(data, 4);
      break;
    default:
      return OverflowValue{};
  }
  if (!value) return std::nullopt;
  return OverflowValue{true, static_cast<int32_t>(*value)};
}
