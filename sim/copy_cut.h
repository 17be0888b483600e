// Copying text into a fixed field of a C structure or of the shared block.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

// Copies text into field of room bytes (room > 0), cut to fit, always NUL-terminated.
inline void copyCut(char* field, size_t room, const std::string& text) {
  const size_t length = std::min(text.size(), room - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}
