#include "api/json_text.h"

#include <cstddef>
#include <cstdio>

namespace {

// Outside text (command names cut at a byte count, paths of any bytes) may hold bytes that are
// not UTF-8; JSON must not, so each ill-formed piece is written as U+FFFD.
constexpr const char* kReplacement = "\\ufffd";

bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at text[at], or the negated length of its
// ill-formed piece: the lead byte and the continuation bytes that fit it before the fault.
int sequenceAt(const std::string& text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  int taken = 1;
  for (; taken < length && at + taken < text.size(); ++taken) {
    const unsigned char next = static_cast<unsigned char>(text[at + taken]);
    if (taken == 1 ? next < low || next > high : !isContinuation(next)) break;
  }
  return taken == length ? length : -taken;
}

}  // namespace

std::string jsontext_Quoted(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const int sequence = sequenceAt(text, at);
    if (sequence < 0) {
      out += kReplacement;
      at += static_cast<std::size_t>(-sequence);
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.append(text, at, static_cast<std::size_t>(sequence));
    }
    at += static_cast<std::size_t>(sequence);
  }
  return out + "\"";
}

std::string jsontext_StringOrNull(const std::string& text) {
  return text.empty() ? "null" : jsontext_Quoted(text);
}
