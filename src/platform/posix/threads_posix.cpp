// Threads as joinable pthreads. The procedure and its argument travel in a start record that
// the new thread owns, so the handle may be released before the thread has started.
#include <pthread.h>

#include <new>

#include "platform/fault_injection.h"
#include "platform/threads.h"

struct PlatformThread {
  pthread_t id;
};

namespace {

struct StartRecord {
  ThreadProcedure procedure;
  void* argument;
};

void* threadMain(void* raw) {
  const StartRecord start = *static_cast<StartRecord*>(raw);
  delete static_cast<StartRecord*>(raw);
  start.procedure(start.argument);
  return nullptr;
}

}  // namespace

PlatformThread* platform_CreateThread(ThreadProcedure procedure, void* argument) {
  if (fault_Hit(Fault::kThreadCreate)) return nullptr;
  auto* thread = new (std::nothrow) PlatformThread{};
  auto* start = new (std::nothrow) StartRecord{procedure, argument};
  if (thread == nullptr || start == nullptr ||
      pthread_create(&thread->id, nullptr, threadMain, start) != 0) {
    delete thread;
    delete start;
    return nullptr;
  }
  return thread;
}

void platform_JoinThread(PlatformThread* thread) {
  if (thread == nullptr) return;
  pthread_join(thread->id, nullptr);
  delete thread;
}

void platform_DetachThread(PlatformThread* thread) {
  if (thread == nullptr) return;
  pthread_detach(thread->id);
  delete thread;
}

bool platform_IsCurrentThread(const PlatformThread* thread) {
  return thread != nullptr && pthread_equal(thread->id, pthread_self()) != 0;
}
