// Threads as joinable pthreads. A detached thread stays joinable underneath: it is kept in a
// list until it has ended, so that an unload can wait for it before the library's code goes
// away (pthread_detach would let it run on into unmapped code). Ended ones are joined whenever
// another thread is detached, which keeps the list short.
#include <pthread.h>

#include <atomic>
#include <new>

#include "platform/fault_injection.h"
#include "platform/kernel.h"
#include "platform/lasting.h"
#include "platform/threads.h"

struct PlatformThread {
  pthread_t id;
  ThreadProcedure procedure;
  void* argument;
  std::atomic<bool> ended{false};  // the procedure has returned
  PlatformThread* nextDetached = nullptr;
};

namespace {

struct DetachedThreads {
  PlatformLock lock;
  PlatformThread* first = nullptr;  // guarded by lock
};

// Never destroyed: an exiting process may still detach threads after static destruction.
DetachedThreads& detached() {
  static Lasting<DetachedThreads> list;
  return *list;
}

void* threadMain(void* raw) {
  auto* thread = static_cast<PlatformThread*>(raw);
  thread->procedure(thread->argument);
  thread->ended.store(true);
  return nullptr;
}

void join(PlatformThread* thread) {
  pthread_join(thread->id, nullptr);
  delete thread;
}

// Requires the list's lock. Joins the detached threads that have ended (at once: they are past
// their procedure).
void joinEnded(DetachedThreads& list) {
  PlatformThread** link = &list.first;
  while (*link != nullptr) {
    PlatformThread* thread = *link;
    if (!thread->ended.load()) {
      link = &thread->nextDetached;
      continue;
    }
    *link = thread->nextDetached;
    join(thread);
  }
}

// Takes one detached thread other than the caller out of the list; nullptr when none is left.
PlatformThread* takeDetached(DetachedThreads& list) {
  PlatformLockGuard guard(list.lock);
  for (PlatformThread** link = &list.first; *link != nullptr; link = &(*link)->nextDetached) {
    PlatformThread* thread = *link;
    if (platform_IsCurrentThread(thread)) continue;
    *link = thread->nextDetached;
    return thread;
  }
  return nullptr;
}

}  // namespace

PlatformThread* platform_CreateThread(ThreadProcedure procedure, void* argument) {
  if (fault_Hit(Fault::kThreadCreate)) return nullptr;
  auto* thread = new (std::nothrow) PlatformThread{};
  if (thread == nullptr) return nullptr;
  thread->procedure = procedure;
  thread->argument = argument;
  if (pthread_create(&thread->id, nullptr, threadMain, thread) != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void platform_JoinThread(PlatformThread* thread) {
  if (thread != nullptr) join(thread);
}

void platform_DetachThread(PlatformThread* thread) {
  if (thread == nullptr) return;
  DetachedThreads& list = detached();
  PlatformLockGuard guard(list.lock);
  joinEnded(list);
  thread->nextDetached = list.first;
  list.first = thread;
}

bool platform_IsCurrentThread(const PlatformThread* thread) {
  return thread != nullptr && pthread_equal(thread->id, pthread_self()) != 0;
}

void platform_AwaitDetachedThreads() {
  // Joined outside the lock: a thread that is still at work may detach another meanwhile.
  while (PlatformThread* thread = takeDetached(detached())) join(thread);
}

// A static object's destructor runs at exit in the reverse order of construction among the
// exit handlers, and in a shared library also when it is unloaded; built at the first call, it
// runs before everything built at load.
void platform_StopThreadsAtExit(void (*stop)()) {
  struct StopAtExit {
    void (*stop)();
    ~StopAtExit() { stop(); }
  };
  static const StopAtExit atExit{stop};
}
