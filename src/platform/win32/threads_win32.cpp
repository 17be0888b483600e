// Threads as Win32 threads. The procedure and its argument travel in a start record that the
// new thread owns, so the handle may be released before the thread has started.
#include <windows.h>

#include <new>

#include "platform/fault_injection.h"
#include "platform/threads.h"

struct PlatformThread {
  HANDLE handle;
  DWORD id;
};

namespace {

struct StartRecord {
  ThreadProcedure procedure;
  void* argument;
};

DWORD WINAPI threadMain(LPVOID raw) {
  const StartRecord start = *static_cast<StartRecord*>(raw);
  delete static_cast<StartRecord*>(raw);
  start.procedure(start.argument);
  return 0;
}

}  // namespace

PlatformThread* platform_CreateThread(ThreadProcedure procedure, void* argument) {
  if (fault_Hit(Fault::kThreadCreate)) return nullptr;
  auto* thread = new (std::nothrow) PlatformThread{};
  auto* start = new (std::nothrow) StartRecord{procedure, argument};
  if (thread != nullptr && start != nullptr) {
    thread->handle = CreateThread(nullptr, 0, threadMain, start, 0, &thread->id);
    if (thread->handle != nullptr) return thread;
  }
  delete thread;
  delete start;
  return nullptr;
}

void platform_JoinThread(PlatformThread* thread) {
  if (thread == nullptr) return;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

void platform_DetachThread(PlatformThread* thread) {
  if (thread == nullptr) return;
  CloseHandle(thread->handle);
  delete thread;
}

bool platform_IsCurrentThread(const PlatformThread* thread) {
  return thread != nullptr && thread->id == GetCurrentThreadId();
}
