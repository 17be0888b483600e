// Threads as joinable pthreads. A detached thread stays joinable underneath: it is kept in a
// list until it has ended, so that an unload can wait for it before the library's code goes
// away (pthread_detach would let it run on into unmapped code). Ended ones are joined whenever
// another thread is detached, which keeps the list short. Each thread says under the list's
// lock when its procedure has returned, so that the stop at exit can wait for that with a limit.
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "platform/fault_injection.h"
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

// Plain pthread objects, which allocate nothing: the list lives in the library's own storage
// and is never destroyed, also at an early unload.
struct DetachedThreads {
  DetachedThreads() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&threadEnded, &attributes);
    pthread_condattr_destroy(&attributes);
  }
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t threadEnded;       // told when a thread's procedure has returned
  PlatformThread* first = nullptr;  // guarded by lock
  // Set when the stop at exit begins: from then on no wait for a thread lasts beyond it.
  bool exiting = false;     // guarded by lock
  timespec exitDeadline{};  // on CLOCK_MONOTONIC; guarded by lock
};

// Never destroyed: an exiting process may still detach threads after static destruction.
DetachedThreads& detached() {
  static Lasting<DetachedThreads> list;
  return *list;
}

// Holds the list's lock for the life of a scope.
class ListGuard {
 public:
  explicit ListGuard(DetachedThreads& list) : list_(list) { pthread_mutex_lock(&list_.lock); }
  ~ListGuard() { pthread_mutex_unlock(&list_.lock); }
  ListGuard(const ListGuard&) = delete;
  ListGuard& operator=(const ListGuard&) = delete;

 private:
  DetachedThreads& list_;
};

void* threadMain(void* raw) {
  auto* thread = static_cast<PlatformThread*>(raw);
  thread->procedure(thread->argument);
  DetachedThreads& list = detached();
  ListGuard guard(list);
  thread->ended = true;  // a joiner may release the thread from here on
  pthread_cond_broadcast(&list.threadEnded);
  return nullptr;
}

// Waits for the thread's procedure to return, up to the exit's deadline once that is set;
// false when the deadline came first.
bool awaitEnd(PlatformThread* thread) {
  DetachedThreads& list = detached();
  ListGuard guard(list);
  while (!thread->ended) {
    if (!list.exiting) {
      pthread_cond_wait(&list.threadEnded, &list.lock);
    } else if (pthread_cond_timedwait(&list.threadEnded, &list.lock, &list.exitDeadline) ==
               ETIMEDOUT) {
      return thread->ended;
    }
  }
  return true;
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
  ListGuard guard(list);
  for (PlatformThread** link = &list.first; *link != nullptr; link = &(*link)->nextDetached) {
    PlatformThread* thread = *link;
    if (platform_IsCurrentThread(thread)) continue;
    *link = thread->nextDetached;
    return thread;
  }
  return nullptr;
}

// Sets the exit's deadline kExitWaitMs from now.
void startExitWait(DetachedThreads& list) {
  ListGuard guard(list);
  clock_gettime(CLOCK_MONOTONIC, &list.exitDeadline);
  constexpr long kNsPerMs = 1000000;
  constexpr long kNsPerSecond = 1000000000;
  const long ns = list.exitDeadline.tv_nsec + long{kExitWaitMs % 1000} * kNsPerMs;
  list.exitDeadline.tv_sec += kExitWaitMs / 1000 + ns / kNsPerSecond;
  list.exitDeadline.tv_nsec = ns % kNsPerSecond;
  list.exiting = true;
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
  ListGuard guard(list);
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
      startExitWait(detached());
      stop();
    }
  };
  static const StopAtExit atExit{stop};
}
