// Windows-1252 conversions. Bytes 0x00..0x7F and 0xA0..0xFF are the Unicode characters of the
// same value; 0x80..0x9F follow the table below (the five unassigned bytes map to the C1 control
// of their own value, as on Windows).
#include <cstddef>
#include <cstdint>

#include "platform/codepage.h"

namespace {

constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
constexpr uint8_t kTableFirst = 0x80;
constexpr uint8_t kTableLast = 0x9F;
constexpr char kDefaultChar = '?';

// Base letter and combining accent of each precomposed Windows-1252 letter.
struct Composition {
  uint16_t base;
  uint16_t accent;
  uint8_t byte;
};
constexpr Composition kCompositions[] = {
    {0x0053, 0x030C, 0x8A}, {0x005A, 0x030C, 0x8E}, {0x0073, 0x030C, 0x9A}, {0x007A, 0x030C, 0x9E},
    {0x0059, 0x0308, 0x9F}, {0x0041, 0x0300, 0xC0}, {0x0041, 0x0301, 0xC1}, {0x0041, 0x0302, 0xC2},
    {0x0041, 0x0303, 0xC3}, {0x0041, 0x0308, 0xC4}, {0x0041, 0x030A, 0xC5}, {0x0043, 0x0327, 0xC7},
    {0x0045, 0x0300, 0xC8}, {0x0045, 0x0301, 0xC9}, {0x0045, 0x0302, 0xCA}, {0x0045, 0x0308, 0xCB},
    {0x0049, 0x0300, 0xCC}, {0x0049, 0x0301, 0xCD}, {0x0049, 0x0302, 0xCE}, {0x0049, 0x0308, 0xCF},
    {0x004E, 0x0303, 0xD1}, {0x004F, 0x0300, 0xD2}, {0x004F, 0x0301, 0xD3}, {0x004F, 0x0302, 0xD4},
    {0x004F, 0x0303, 0xD5}, {0x004F, 0x0308, 0xD6}, {0x0055, 0x0300, 0xD9}, {0x0055, 0x0301, 0xDA},
    {0x0055, 0x0302, 0xDB}, {0x0055, 0x0308, 0xDC}, {0x0059, 0x0301, 0xDD}, {0x0061, 0x0300, 0xE0},
    {0x0061, 0x0301, 0xE1}, {0x0061, 0x0302, 0xE2}, {0x0061, 0x0303, 0xE3}, {0x0061, 0x0308, 0xE4},
    {0x0061, 0x030A, 0xE5}, {0x0063, 0x0327, 0xE7}, {0x0065, 0x0300, 0xE8}, {0x0065, 0x0301, 0xE9},
    {0x0065, 0x0302, 0xEA}, {0x0065, 0x0308, 0xEB}, {0x0069, 0x0300, 0xEC}, {0x0069, 0x0301, 0xED},
    {0x0069, 0x0302, 0xEE}, {0x0069, 0x0308, 0xEF}, {0x006E, 0x0303, 0xF1}, {0x006F, 0x0300, 0xF2},
    {0x006F, 0x0301, 0xF3}, {0x006F, 0x0302, 0xF4}, {0x006F, 0x0303, 0xF5}, {0x006F, 0x0308, 0xF6},
    {0x0075, 0x0300, 0xF9}, {0x0075, 0x0301, 0xFA}, {0x0075, 0x0302, 0xFB}, {0x0075, 0x0308, 0xFC},
    {0x0079, 0x0301, 0xFD}, {0x0079, 0x0308, 0xFF}};

constexpr uint16_t kCombiningFirst = 0x0300;
constexpr uint16_t kCombiningLast = 0x036F;
constexpr uint16_t kSurrogateFirst = 0xD800;
constexpr uint16_t kHighSurrogateLast = 0xDBFF;
constexpr uint16_t kSurrogateLast = 0xDFFF;

uint16_t wideOf(uint8_t byte) {
  if (byte >= kTableFirst && byte <= kTableLast) return kHighControls[byte - kTableFirst];
  return byte;
}

// The byte of character, or the default character when the code page has none.
char narrowOf(uint16_t character) {
  if (character < kTableFirst || (character > kTableLast && character <= 0xFF)) {
    return static_cast<char>(character);
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == character) return static_cast<char>(kTableFirst + i);
  }
  return kDefaultChar;
}

bool composes(uint16_t base, uint16_t accent, char* out) {
  for (const Composition& entry : kCompositions) {
    if (entry.base == base && entry.accent == accent) {
      *out = static_cast<char>(entry.byte);
      return true;
    }
  }
  return false;
}

bool isCombining(uint16_t character) {
  return character >= kCombiningFirst && character <= kCombiningLast;
}

}  // namespace

int platform_WideToMultiByte(unsigned flags, const KOR_WCHAR* wide, char* narrow, int room) {
  if (wide == nullptr || narrow == nullptr || room <= 0) return 0;
  int written = 0;
  for (size_t i = 0;; ++i) {
    const uint16_t character = static_cast<uint16_t>(wide[i]);
    char byte = narrowOf(character);
    // The character after the terminator is never read.
    const uint16_t next = character != 0 ? static_cast<uint16_t>(wide[i + 1]) : 0;
    if ((flags & kCodePageComposite) != 0 && isCombining(next) &&
        composes(character, next, &byte)) {
      ++i;
    } else if (character >= kSurrogateFirst && character <= kHighSurrogateLast) {
      // A surrogate pair is one character beyond the code page: one default character.
      if (next > kHighSurrogateLast && next <= kSurrogateLast) ++i;
      byte = kDefaultChar;
    }
    if (written == room) return 0;
    narrow[written++] = byte;
    if (character == 0) return written;
  }
}

int platform_MultiByteToWide(unsigned /*flags*/, const char* narrow, KOR_WCHAR* wide, int room) {
  if (narrow == nullptr || wide == nullptr || room <= 0) return 0;
  // Windows-1252 has no composed forms to split, so the precomposed flag changes nothing.
  for (int written = 0;; ++written) {
    if (written == room) return 0;
    const uint8_t byte = static_cast<uint8_t>(narrow[written]);
    wide[written] = static_cast<KOR_WCHAR>(wideOf(byte));
    if (byte == 0) return written + 1;
  }
}
