// The one-wire bus's CRC-8: polynomial x^8 + x^5 + x^4 + 1, bits taken least significant first,
// initial value 0, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint8_t onewire_Crc8(const uint8_t* bytes, size_t length) {
  constexpr uint8_t kReflectedPolynomial = 0x8C;
  uint8_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<uint8_t>((crc >> 1) ^ kReflectedPolynomial)
                           : static_cast<uint8_t>(crc >> 1);
    }
  }
  return crc;
}
