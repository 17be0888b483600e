// Code-page conversions by the system calls, in the system code page (CP_ACP): Windows-1252 on
// the controller and on a Western-locale desktop or Wine prefix.
#include <windows.h>

#include "platform/codepage.h"

int platform_WideToMultiByte(unsigned flags, const KOR_WCHAR* wide, char* narrow, int room) {
  if (wide == nullptr || narrow == nullptr || room <= 0) return 0;
  return WideCharToMultiByte(CP_ACP, flags, wide, -1, narrow, room, nullptr, nullptr);
}

int platform_MultiByteToWide(unsigned flags, const char* narrow, KOR_WCHAR* wide, int room) {
  if (narrow == nullptr || wide == nullptr || room <= 0) return 0;
  return MultiByteToWideChar(CP_ACP, flags, narrow, -1, wide, room);
}
