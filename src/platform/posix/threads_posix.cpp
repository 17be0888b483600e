// Threads as joinable pthreads. A detached thread stays joinable underneath: it is kept in a
// list until it has ended, so that an unload can wait for it before the library's code goes
// away (pthread_detach would let it run on into unmapped code). Ended ones are joined whenever
// another thread is detached, which keeps the list short. Each thread says under the list's
// lock when its procedure has returned, so that the stop at exit can wait for that with a limit.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>

#include "platform/fault_injection.h"
#include "platform/kernel.h"
#include "platform/lasting.h"
#include "platform/threads.h"

struct PlatformThread {
  pthread_t id;
  ThreadProcedure procedure;
  void* argument;
  bool ended = false;  // the procedure has returned; guarded by the list's lock
  PlatformThread* nextDetached = nullptr;
};

namespace {

using Clock = std::chrono::steady_clock;

struct DetachedThreads {
  PlatformLock lock;
  std::condition_variable_any threadEnded;
  PlatformThread* first = nullptr;  // guarded by lock
  // Set when the stop at exit begins: from then on no wait for a thread lasts beyond it.
  std::optional<Clock::time_point> exitDeadline;  // guarded by lock
};

// Never destroyed: an exiting process may still detach threads after static destruction.
DetachedThreads& detached() {
  static Lasting<DetachedThreads> list;
  return *list;
}

void* threadMain(void* raw) {
  auto* thread = static_cast<PlatformThread*>(raw);
  thread->procedure(thread->argument);
  DetachedThreads& list = detached();
  {
    PlatformLockGuard guard(list.lock);
    thread->ended = true;  // a joiner may release the thread from here on
  }
  list.threadEnded.notify_all();
  return nullptr;
}

// Waits for the thread's procedure to return, up to the exit's deadline once that is set;
// false when the deadline came first.
bool awaitEnd(PlatformThread* thread) {
  DetachedThreads& list = detached();
  std::unique_lock<PlatformLock> hold(list.lock);
  const auto ended = [thread] { return thread->ended; };
  if (!list.exitDeadline) {
    list.threadEnded.wait(hold, ended);
    return true;
  }
  return list.threadEnded.wait_until(hold, *list.exitDeadline, ended);
}

// Joins a thread whose procedure has returned: at once.
void release(PlatformThread* thread) {
  pthread_join(thread->id, nullptr);
  delete thread;
}

bool join(PlatformThread* thread) {
  if (!awaitEnd(thread)) return false;
  release(thread);
  return true;
}

// Requires the list's lock. Joins the detached threads that have ended (at once: they are past
// their procedure).
void joinEnded(DetachedThreads& list) {
  PlatformThread** link = &list.first;
  while (*link != nullptr) {
    PlatformThread* thread = *link;
    if (!thread->ended) {
      link = &thread->nextDetached;
      continue;
    }
    *link = thread->nextDetached;
    release(thread);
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

bool platform_JoinThread(PlatformThread* thread) {
  return thread == nullptr || join(thread);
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
  // Joined outside the lock: a thread that is still at work may detach another meanwhile. One
  // that outlasts the exit's deadline is left to run until the process ends.
  while (PlatformThread* thread = takeDetached(detached())) join(thread);
}

// A static object's destructor runs at exit in the reverse order of construction among the
// exit handlers, and in a shared library also when it is unloaded; built at the first call, it
// runs before everything built at load. At an unload the library's detach has already stopped
// every thread without a limit, so the deadline only ever bounds the exit.
void platform_StopThreadsAtExit(void (*stop)()) {
  struct StopAtExit {
    void (*stop)();
    ~StopAtExit() {
      DetachedThreads& list = detached();
      {
        PlatformLockGuard guard(list.lock);
        list.exitDeadline = Clock::now() + std::chrono::milliseconds(kExitWaitMs);
      }
      stop();
    }
  };
  static const StopAtExit atExit{stop};
}
