// A message queue per thread (platform/thread_queue.h, so only its thread touches it); window
// procedures come from the process-wide table (window_procs.cpp).
#include "platform/message_queue.h"
#include "platform/thread_queue.h"

void platform_PostMessage(const PlatformMessage& message) {
  threadqueue_Push(message);
}

bool platform_PeekMessage(PlatformMessage* out) {
  return threadqueue_Pop(out);
}

void platform_TranslateMessage(const PlatformMessage& /*message*/) {}

intptr_t platform_DispatchMessage(const PlatformMessage& message) {
  const WindowProc proc = windowprocs_Find(message.window);
  return proc != nullptr ? proc(message.window, message.message, message.wParam, message.lParam)
                         : 0;
}
