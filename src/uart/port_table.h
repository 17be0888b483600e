// The process-wide table of ports opened by the library: per port the framing settings of the
// text transfer. One lock makes each table operation atomic; it is held only for the operation,
// never while a port is read or written, and callers get copies, never a record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BrixSDK_CE.h"

constexpr size_t kTerminatorMaxLength = 255;

// The framing settings of one port.
struct PortFraming {
  int32_t checksumFlag = 0;  // 0 off, anything else on
  char terminator[kTerminatorMaxLength + 1] = "\r";
};

// Process attach and detach. Records of ports still open at detach are freed; their handles are
// left open.
void porttable_Create();
void porttable_Release();

// Appends a record with the initial framing; false when memory or the table is missing.
bool porttable_Add(KOR_HANDLE port);
// Removes the first record of port; false when there is none.
bool porttable_Remove(KOR_HANDLE port);
// Copies the framing of the first record of port; false when there is none.
bool porttable_Find(KOR_HANDLE port, PortFraming* framing);
// Store into the first record of port; false when there is none. The terminator is cut at
// kTerminatorMaxLength characters.
bool porttable_SetTerminator(KOR_HANDLE port, const char* terminator);
bool porttable_SetChecksumFlag(KOR_HANDLE port, int32_t flag);
