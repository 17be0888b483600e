// Code-page conversions by the system calls, in the system code page (CP_ACP): Windows-1252 on
// the controller and on a Western-locale desktop or Wine prefix.
#include <windows.h>

#include <string>

#include "platform/codepage.h"

namespace {

constexpr wchar_t kHighSurrogateFirst = 0xD800;
constexpr wchar_t kHighSurrogateLast = 0xDBFF;
constexpr wchar_t kLowSurrogateFirst = 0xDC00;
constexpr wchar_t kLowSurrogateLast = 0xDFFF;
constexpr wchar_t kReplacement = 0xFFFD;  // not in the code page: becomes its default character

// The system turns each half of a surrogate pair into a default character; the platform layer
// promises one per character, so a pair is handed over as one character the code page lacks.
std::wstring withPairsAsOne(const wchar_t* wide) {
  std::wstring text;
  for (; *wide != 0; ++wide) {
    if (wide[0] >= kHighSurrogateFirst && wide[0] <= kHighSurrogateLast &&
        wide[1] >= kLowSurrogateFirst && wide[1] <= kLowSurrogateLast) {
      text += kReplacement;
      ++wide;
    } else {
      text += *wide;
    }
  }
  return text;
}

}  // namespace

int platform_WideToMultiByte(unsigned flags, const KOR_WCHAR* wide, char* narrow, int room) {
  if (wide == nullptr || narrow == nullptr || room <= 0) return 0;
  const std::wstring text = withPairsAsOne(wide);
  return WideCharToMultiByte(CP_ACP, flags, text.c_str(), -1, narrow, room, nullptr, nullptr);
}

int platform_MultiByteToWide(unsigned flags, const char* narrow, KOR_WCHAR* wide, int room) {
  if (narrow == nullptr || wide == nullptr || room <= 0) return 0;
  return MultiByteToWideChar(CP_ACP, flags, narrow, -1, wide, room);
}
