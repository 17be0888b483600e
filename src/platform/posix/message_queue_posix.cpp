// A message queue per thread (thread-local, so only its thread touches it); window procedures
// come from the process-wide table (window_procs.cpp).
#include <deque>

#include "platform/message_queue.h"

namespace {

thread_local std::deque<PlatformMessage> tQueue;

}  // namespace

void platform_PostMessage(const PlatformMessage& message) {
  tQueue.push_back(message);
}

bool platform_PeekMessage(PlatformMessage* out) {
  if (tQueue.empty()) return false;
  *out = tQueue.front();
  tQueue.pop_front();
  return true;
}

void platform_TranslateMessage(const PlatformMessage& /*message*/) {}

intptr_t platform_DispatchMessage(const PlatformMessage& message) {
  const WindowProc proc = windowprocs_Find(message.window);
  return proc != nullptr ? proc(message.window, message.message, message.wParam, message.lParam)
                         : 0;
}
