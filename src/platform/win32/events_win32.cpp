// Events as Win32 auto-reset event objects. Named events are the system's own: creating one
// whose name exists opens it, so the platform's interrupt handling (or any other process) can
// set a slot's event by name.
#include <windows.h>

#include "platform/events.h"
#include "platform/fault_injection.h"

namespace {

constexpr int kMaxWaitHandles = 8;

HANDLE handleOf(KOR_HANDLE event) {
  return static_cast<HANDLE>(event);
}

WaitResult resultOf(DWORD status, int count, int* which) {
  if (status == WAIT_TIMEOUT) return WaitResult::kTimeout;
  if (status >= WAIT_OBJECT_0 && status < WAIT_OBJECT_0 + static_cast<DWORD>(count)) {
    *which = static_cast<int>(status - WAIT_OBJECT_0);
    return WaitResult::kSignalled;
  }
  return WaitResult::kFailed;
}

}  // namespace

KOR_HANDLE platform_CreateEvent(const KOR_WCHAR* name) {
  if (fault_Hit(Fault::kEventCreate)) return kNoEvent;
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name);
  return event == nullptr ? kNoEvent : event;
}

bool platform_SetEvent(KOR_HANDLE event) {
  return event != kNoEvent && SetEvent(handleOf(event));
}

// Named events are the system's; the library keeps no table of them.
// Windows processes keep a virtual controller of their own: nothing is shared.
bool platform_ShareNamedEvent(const KOR_WCHAR*, int) {
  return false;
}

void platform_ReleaseEvents() {}

bool platform_SetNamedEvent(const KOR_WCHAR* name) {
  if (name == nullptr) return false;
  const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (event == nullptr) return false;
  const bool set = SetEvent(event);
  CloseHandle(event);
  return set;
}

bool platform_CloseEvent(KOR_HANDLE event) {
  return event != kNoEvent && CloseHandle(handleOf(event));
}

WaitResult platform_WaitEvent(KOR_HANDLE event, uint32_t milliseconds) {
  int which = 0;
  return platform_WaitEvents(&event, 1, milliseconds, &which);
}

// WaitForMultipleObjects reports the lowest signalled position and resets only that event.
WaitResult platform_WaitEvents(const KOR_HANDLE* events, int count, uint32_t milliseconds,
                               int* which) {
  if (events == nullptr || which == nullptr || count < 1 || count > kMaxWaitHandles) {
    return WaitResult::kFailed;
  }
  HANDLE handles[kMaxWaitHandles];
  for (int i = 0; i < count; ++i) {
    if (events[i] == kNoEvent) return WaitResult::kFailed;
    handles[i] = handleOf(events[i]);
  }
  const DWORD timeout = milliseconds == kWaitForever ? INFINITE : milliseconds;
  return resultOf(WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, timeout), count,
                  which);
}
