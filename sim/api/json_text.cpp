#include "api/json_text.h"

#include <cstdio>

std::string jsontext_Quoted(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string jsontext_StringOrNull(const std::string& text) {
  return text.empty() ? "null" : jsontext_Quoted(text);
}
