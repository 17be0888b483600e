// A message queue per thread (thread-local, so only its thread touches it) and one table of
// window procedures for the process.
#include <deque>
#include <map>
#include <mutex>

#include "platform/message_queue.h"

namespace {

thread_local std::deque<PlatformMessage> tQueue;

std::mutex gWindowsLock;
std::map<uintptr_t, WindowProc>& windows() {
  static std::map<uintptr_t, WindowProc> table;
  return table;
}

}  // namespace

void platform_RegisterWindowProc(uintptr_t window, WindowProc proc) {
  std::lock_guard<std::mutex> guard(gWindowsLock);
  if (proc == nullptr) {
    windows().erase(window);
  } else {
    windows()[window] = proc;
  }
}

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
  WindowProc proc = nullptr;
  {
    std::lock_guard<std::mutex> guard(gWindowsLock);
    auto found = windows().find(message.window);
    if (found != windows().end()) proc = found->second;
  }
  // Called without the lock, so that a window procedure may register or post in turn.
  return proc != nullptr ? proc(message.window, message.message, message.wParam, message.lParam)
                         : 0;
}
