// The process-wide table of window procedures registered through the platform layer; both
// message-queue implementations look procedures up here.
#include <map>
#include <mutex>

#include "platform/message_queue.h"

namespace {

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

WindowProc windowprocs_Find(uintptr_t window) {
  std::lock_guard<std::mutex> guard(gWindowsLock);
  auto found = windows().find(window);
  return found == windows().end() ? nullptr : found->second;
}
