/*
 * Turns command-line text into checked values and refuses what does not fit, by throwing
 * UsageError or, inside CLI11, by returning a message. parseNumber holds the one grammar for
 * unsigned numbers: arguments_Number calls it directly and kNumberRule wraps it for options. The
 * option helpers put kNumberRule ahead of a range check, while the two Require functions compare
 * values already parsed with a channel count.
 */
#include "arguments.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "catalog_facts.h"
#include "output.h"

namespace {

// An empty range fails, which is how an empty text is refused. The cast matters because the
// character tests are undefined for negative char values.
bool allOf(const std::string& text, size_t from, int (*test)(int)) {
  if (from >= text.size()) return false;
  for (size_t i = from; i < text.size(); ++i) {
    if (test(static_cast<unsigned char>(text[i])) == 0) return false;
  }
  return true;
}

// The value of text under the number rule, or false when the rule refuses it or it exceeds
// 64 bits.
bool parseNumber(const std::string& text, uint64_t* value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex ? !allOf(text, 2, isxdigit) : !allOf(text, 0, isdigit)) return false;
  uint64_t result = 0;
  const uint64_t base = hex ? 16 : 10;
  for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const int c = std::tolower(static_cast<unsigned char>(text[i]));
    const uint64_t digit =
        std::isdigit(c) != 0 ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(c - 'a' + 10);
    // Tested before the multiplication, which could wrap: after 1844674407370955161 a digit 5 just
    // fits 64 bits and a digit 6 is refused.
    if (result > (std::numeric_limits<uint64_t>::max() - digit) / base) return false;
    result = result * base + digit;
  }
  *value = result;
  return true;
}

}  // namespace

uint32_t arguments_Number(const std::string& text, const char* what) {
  uint64_t value = 0;
  if (parseNumber(text, &value) && value <= 0xFFFFFFFFu) return static_cast<uint32_t>(value);
  throw UsageError(std::string(what) + " '" + text +
                   "' is not a 32-bit number (decimal, or hex with 0x)");
}

float arguments_Float(const std::string& text) {
  // strtof alone would take blanks, hex floats, "inf" and "nan".
  const bool plain =
      !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos;
  if (plain) {
    try {
      size_t used = 0;
      // stof throws on text such as "+-" or "1e99", and both end in the UsageError below. It also
      // stops early: for "1.5-2" used is 3 of 5, so the text is refused.
      const float value = std::stof(text, &used);
      if (used == text.size() && std::isfinite(value)) return value;
    } catch (const std::exception&) {
    }
  }
  throw UsageError("'" + text + "' is not a decimal number");
}

std::vector<uint8_t> arguments_HexBytes(const std::string& text) {
  std::string digits;
  // Separators are dropped before pairing, so "d:ea:d" gives DE AD. Only the total digit count
  // must be even, and text without digits gives no bytes.
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
      digits += c;
    } else if (std::isspace(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '-') {
      throw UsageError(std::string("'") + c + "' is not a hexadecimal digit");
    }
  }
  if (digits.size() % 2 != 0) throw UsageError("hex data needs two digits per byte");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

const CLI::Validator kNumberRule(
    [](std::string& text) -> std::string {
      uint64_t value = 0;
      if (!parseNumber(text, &value)) {
        return "'" + text + "' is not a number (decimal, or hex with 0x)";
      }
      // "0x1F" becomes "31" here, so the range check that follows sees plain decimal. An empty
      // return means accepted.
      text = std::to_string(value);
      return "";
    },
    "", "number");

CLI::Option* arguments_AddChannelCount(CLI::App& command, const char* name, int& count,
                                       const char* help) {
  return command.add_option(name, count, help)
      ->transform(kNumberRule)
      ->check(CLI::Range(0, kMaxChannels));
}

void arguments_AddBitOptions(CLI::App& command, int& bit, int& state) {
  command.add_option("-b,--bit", bit, "Write one output instead (default: none)")
      ->transform(kNumberRule)
      ->check(CLI::Range(0, kMaxChannels - 1));
  command.add_option("--state", state, "State for --bit: 1 on, 0 off")
      ->transform(kNumberRule)
      ->check(CLI::Range(0, 1));
}

void arguments_RequireBitFits(int bit, int channels) {
  if (bit < channels) return;
  const std::string outputs = channels > 0
                                  ? "the " + std::to_string(channels) + " outputs (bits 0.." +
                                        std::to_string(channels - 1) + ")"
                                  : "the outputs: there are none";
  throw UsageError("bit " + std::to_string(bit) + " is beyond " + outputs);
}

void arguments_RequireFits(uint32_t value, int channels, const std::string& what) {
  constexpr int kBits = 32;
  // The count is tested first because shifting a 32-bit value by 32 or more is undefined. With 8
  // channels 0x1FF >> 8 leaves 1 and is refused; with 0 channels only the value 0 passes.
  if (channels >= kBits || (value >> channels) == 0) return;
  throw UsageError("value 0x" + output_Hex(value, 2) + " does not fit " + std::to_string(channels) +
                   " " + what);
}
