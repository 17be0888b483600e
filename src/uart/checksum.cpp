/*
 * Computes the two check digits, and verifies a text by recomputing them over all but its last two
 * characters.
 */
#include "uart/checksum.h"

namespace {
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
constexpr size_t kDigitCount = 2;
}  // namespace

void checksum_Digits(const char* text, size_t length, char digits[2]) {
  unsigned sum = 0;
  for (size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(text[i]);
  // For "$01M" the sum is 0xD2, giving 'D' then '2'; higher bits drop out.
  digits[0] = kUpperHexDigits[(sum >> 4) & 0xF];
  digits[1] = kUpperHexDigits[sum & 0xF];
}

bool checksum_Verify(const char* text, size_t length) {
  if (length < kDigitCount) return false;
  char expected[kDigitCount];
  checksum_Digits(text, length - kDigitCount, expected);
  return text[length - 2] == expected[0] && text[length - 1] == expected[1];
}
