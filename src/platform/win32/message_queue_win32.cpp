// The thread's Win32 message queue: PeekMessageW with removal, TranslateMessage,
// DispatchMessageW. Window procedures registered through this layer serve "windows" of the
// library's own (they have no HWND): messages posted to them wait in a thread-local queue that is
// read before the system's, and dispatch calls their procedure directly.
#include <windows.h>

#include "platform/message_queue.h"
#include "platform/thread_queue.h"

namespace {

MSG systemMessageOf(const PlatformMessage& message) {
  MSG msg{};
  msg.hwnd = reinterpret_cast<HWND>(message.window);
  msg.message = message.message;
  msg.wParam = message.wParam;
  msg.lParam = message.lParam;
  return msg;
}

}  // namespace

void platform_PostMessage(const PlatformMessage& message) {
  if (message.window != 0 && windowprocs_Find(message.window) != nullptr) {
    threadqueue_Push(message);
  } else if (message.window != 0) {
    PostMessageW(reinterpret_cast<HWND>(message.window), message.message, message.wParam,
                 message.lParam);
  } else {
    // A thread gets its system queue with its first message call.
    MSG unused;
    PeekMessageW(&unused, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    PostThreadMessageW(GetCurrentThreadId(), message.message, message.wParam, message.lParam);
  }
}

bool platform_PeekMessage(PlatformMessage* out) {
  if (threadqueue_Pop(out)) return true;
  MSG msg;
  if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  *out =
      PlatformMessage{reinterpret_cast<uintptr_t>(msg.hwnd), msg.message, msg.wParam, msg.lParam};
  return true;
}

void platform_TranslateMessage(const PlatformMessage& message) {
  if (windowprocs_Find(message.window) != nullptr) return;
  const MSG msg = systemMessageOf(message);
  TranslateMessage(&msg);
}

intptr_t platform_DispatchMessage(const PlatformMessage& message) {
  // Called without the lock, so that a window procedure may register or post in turn.
  if (const WindowProc proc = windowprocs_Find(message.window)) {
    return proc(message.window, message.message, message.wParam, message.lParam);
  }
  const MSG msg = systemMessageOf(message);
  return DispatchMessageW(&msg);
}
