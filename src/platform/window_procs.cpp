// The process-wide table of window procedures registered through the platform layer; both
// message-queue implementations look procedures up here.
#include <map>
#include <mutex>

#include "platform/kernel.h"
#include "platform/lasting.h"
#include "platform/message_queue.h"

namespace {

// Never destroyed by static destruction: other threads may still dispatch while the process
// exits.
Lasting<PlatformLock> gWindowsLock;
Lasting<std::map<uintptr_t, WindowProc>>& lastingWindows() {
  static Lasting<std::map<uintptr_t, WindowProc>> table;
  return table;
}

std::map<uintptr_t, WindowProc>& windows() {
  return *lastingWindows();
}

}  // namespace

void windowprocs_Release() {
  lastingWindows().Destroy();
}

void platform_RegisterWindowProc(uintptr_t window, WindowProc proc) {
  std::lock_guard<PlatformLock> guard(*gWindowsLock);
  if (proc == nullptr) {
    windows().erase(window);
  } else {
    windows()[window] = proc;
  }
}

WindowProc windowprocs_Find(uintptr_t window) {
  std::lock_guard<PlatformLock> guard(*gWindowsLock);
  auto found = windows().find(window);
  return found == windows().end() ? nullptr : found->second;
}
