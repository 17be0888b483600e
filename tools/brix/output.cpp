/*
 * Formats numbers, counts and error codes, and writes a command's result as text or as one
 * indented JSON document. The functions that fail a command throw CommandFailure instead of
 * writing the error; its message and record are for output_PrintError, once the exception is
 * caught. Progress goes to stderr, as do errors without --json, so neither mixes with a result on
 * stdout.
 */
#include "output.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "BrixSDK_CE.h"
#include "json_dump.h"

namespace {
constexpr int kIndent = 2;
}  // namespace

std::string output_ErrorText(uint32_t code) {
  if (code == 0) return "the library gave no error code";
  char message[256] = "";
  kor_GetErrorMessage(code, message);
  // At least five hex digits, zero-padded: code 0x2A ends the text with "(0x0002A)".
  return std::string(message) + " (0x" + output_Hex(code, 5) + ")";
}

void output_FailWithCode(const std::string& what, uint32_t code, const std::string& context) {
  const std::string text = what + ": " + output_ErrorText(code);
  throw CommandFailure(context.empty() ? text : text + "; " + context);
}

void output_FailWithLastError(const std::string& what, const std::string& context) {
  output_FailWithCode(what, kor_GetLastError(), context);
}

void output_Print(const Options& options, const nlohmann::json& json, const std::string& text) {
  if (options.json) {
    std::cout << jsondump_Text(json, kIndent) << "\n";
  } else {
    std::cout << text;
  }
}

void output_PrintFailure(const Options& options, const nlohmann::json& json,
                         const std::string& text, const std::string& message) {
  // Flushed so that the result appears before the message on stderr. With --json nothing is
  // printed here, since the record travels in the exception.
  if (!options.json) std::cout << text << std::flush;
  throw CommandFailure(message, json);
}

void output_PrintError(bool json, const std::string& message, const nlohmann::json& record) {
  if (json) {
    // A record that is not an object (null, an array) gives way to an empty one, because setting a
    // key by name needs an object. An "error" field in the record is overwritten.
    nlohmann::json document = record.is_object() ? record : nlohmann::json::object();
    document["error"] = message;
    std::cout << jsondump_Text(document, kIndent) << "\n";
  } else {
    std::cerr << "brix: " << message << "\n";
  }
}

void output_Progress(uint64_t done, uint64_t total, const std::string& note) {
  constexpr uint64_t kBarWidth = 32;
  // A total of 0 would divide by zero below.
  if (total == 0 || isatty(STDERR_FILENO) == 0) return;
  // 50 of 200 fills 50 * 32 / 200 = 8 of the 32 places and shows 25%. done must not exceed total,
  // or the count of blanks would wrap round.
  const uint64_t filled = done * kBarWidth / total;
  std::cerr << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, ' ') << "] "
            << done * 100 / total << "% " << note << (done >= total ? "\n" : "") << std::flush;
}

std::string output_Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string output_Address(uint32_t value, int digits) {
  return "0x" + output_Hex(value, digits);
}

std::string output_Digital(uint32_t value, int channels) {
  constexpr int kBitsPerDigit = 4;
  // Rounds up to whole hex digits: 12 channels need (12 + 3) / 4 = 3; 4 channels need 1, which is
  // raised to 2 below.
  const int digits = (channels + kBitsPerDigit - 1) / kBitsPerDigit;
  return output_Address(value, digits > 2 ? digits : 2);
}

std::string output_Count(uint64_t count, const std::string& unit, const std::string& many) {
  if (count == 1) return "1 " + unit;
  return std::to_string(count) + " " + (many.empty() ? unit + "s" : many);
}

std::string output_Bits(uint32_t value, int count) {
  std::string bits;
  // count must stay within the 32 bits of value, as a wider shift is undefined. Value 0xD with
  // count 4 gives "1 0 1 1".
  for (int bit = 0; bit < count; ++bit) {
    if (bit > 0) bits += ' ';
    bits += ((value >> bit) & 1u) != 0 ? '1' : '0';
  }
  return bits;
}
