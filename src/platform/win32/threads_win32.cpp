// Threads as Win32 threads. Each thread holds a reference to the module that contains this
// code (the DLL, or the program that links the library) and ends with FreeLibraryAndExitThread,
// which drops the reference and exits without returning here: FreeLibrary never unloads the
// DLL under one of its threads, and the detach never has a thread to wait for under the loader
// lock. The procedure and its argument travel in a start record that the new thread owns, so
// the handle may be released before the thread has started.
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
  HMODULE module;  // the thread's reference
};

DWORD WINAPI threadMain(LPVOID raw) {
  const StartRecord start = *static_cast<StartRecord*>(raw);
  delete static_cast<StartRecord*>(raw);
  start.procedure(start.argument);
  FreeLibraryAndExitThread(start.module, 0);
}

// A new reference to the module of this code; nullptr when none can be had.
HMODULE referenceOwnModule() {
  HMODULE module = nullptr;
  const auto address = reinterpret_cast<LPCWSTR>(&threadMain);
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &module) ? module
                                                                                      : nullptr;
}

}  // namespace

PlatformThread* platform_CreateThread(ThreadProcedure procedure, void* argument) {
  if (fault_Hit(Fault::kThreadCreate)) return nullptr;
  auto* thread = new (std::nothrow) PlatformThread{};
  auto* start = new (std::nothrow) StartRecord{procedure, argument, nullptr};
  if (thread != nullptr && start != nullptr) start->module = referenceOwnModule();
  if (start != nullptr && start->module != nullptr) {
    thread->handle = CreateThread(nullptr, 0, threadMain, start, 0, &thread->id);
    if (thread->handle != nullptr) return thread;
    FreeLibrary(start->module);  // not the last reference: the caller runs in the module
  }
  delete thread;
  delete start;
  return nullptr;
}

bool platform_JoinThread(PlatformThread* thread) {
  if (thread == nullptr) return true;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
  return true;
}

void platform_DetachThread(PlatformThread* thread) {
  if (thread == nullptr) return;
  CloseHandle(thread->handle);
  delete thread;
}

bool platform_IsCurrentThread(const PlatformThread* thread) {
  return thread != nullptr && thread->id == GetCurrentThreadId();
}

// A detached thread keeps the module loaded until it has left its code: nothing to wait for.
void platform_AwaitDetachedThreads() {}

void platform_StopThreadsAtExit(void (*)()) {}
