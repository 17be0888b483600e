/*
 * Makes a random hexadecimal token and compares a given string with an expected one.
 */
#include "panel_token.h"

#include <cstdio>
#include <random>

namespace {

constexpr int kTokenWords = 4;  // 4 x 32 bits

}  // namespace

std::string panel_NewToken() {
  try {
    std::random_device source;  // the system's random source
    std::string token;
    for (int i = 0; i < kTokenWords; ++i) {
      // Eight digits and a NUL; the padding keeps leading zeros, so 0x1F adds 0000001f.
      char digits[9];
      std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(source()));
      token += digits;
    }
    return token;
  } catch (const std::exception&) {
    return "";
  }
}

bool panel_TokenMatches(std::string_view given, std::string_view expected) {
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  // Runs over the whole expected token without an early exit, gathering differences.
  for (size_t i = 0; i < expected.size(); ++i) {
    const char c = i < given.size() ? given[i] : '\0';
    difference |= static_cast<unsigned char>(c ^ expected[i]);
  }
  return difference == 0 && !expected.empty();
}
