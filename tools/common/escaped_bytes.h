// Bytes as text a person can read: printable ASCII as it is, every other byte, and the backslash
// that starts an escape, as \xHH. The tools show a line's commands and replies this way, since a
// program may write any bytes on a line.
#pragma once

#include <cstddef>
#include <string>

inline std::string escapedbytes_Text(const char* bytes, size_t count) {
  static const char kHex[] = "0123456789ABCDEF";
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= kFirstPrintable && byte < kDelete && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    }
  }
  return text;
}
