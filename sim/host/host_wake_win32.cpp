// Wake events as manual-reset events of this process.
#include <windows.h>

#include "host/host_wake.h"

// Keeps an event's HANDLE in the integer HostWake; it stays set until hostwake_Clear, so a signal
// sent before a wait begins still ends it, and a failed creation becomes kNoHostWake, which the
// other calls ignore.
HostWake hostwake_Make() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event == nullptr ? kNoHostWake : reinterpret_cast<HostWake>(event);
}

void hostwake_Signal(HostWake wake) {
  if (wake != kNoHostWake) SetEvent(reinterpret_cast<HANDLE>(wake));
}

void hostwake_Clear(HostWake wake) {
  if (wake != kNoHostWake) ResetEvent(reinterpret_cast<HANDLE>(wake));
}

void hostwake_Close(HostWake wake) {
  if (wake != kNoHostWake) CloseHandle(reinterpret_cast<HANDLE>(wake));
}
