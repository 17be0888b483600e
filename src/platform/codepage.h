// Text conversion between wide (UTF-16) text and the system code page, which is Windows-1252 on
// every platform of this library. The calls behave as MultiByteToWideChar and WideCharToMultiByte
// with a source length of -1: the whole text and its terminator are converted, room counts the
// destination's units (bytes for narrow text, wide characters for wide text), and the result is
// the number of units written, terminator included, or 0 on failure (the text with its
// terminator does not fit in room; what was written up to room stays in the destination).
#pragma once

#include "BrixSDK_CE.h"

// Flags of the Win32 calls that the library passes.
constexpr unsigned kCodePageComposite = 0x200;   // WC_COMPOSITECHECK: compose base + accent
constexpr unsigned kCodePagePrecomposed = 0x01;  // MB_PRECOMPOSED

// Characters that Windows-1252 cannot hold become '?', its default character.
int platform_WideToMultiByte(unsigned flags, const KOR_WCHAR* wide, char* narrow, int room);
int platform_MultiByteToWide(unsigned flags, const char* narrow, KOR_WCHAR* wide, int room);
