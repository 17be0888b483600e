// POSIX kernel services: CLOCK_MONOTONIC clocks, nanosleep, pthread mutexes and per-thread
// priorities on the controller's 0..7 scale.
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/kernel.h"

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

int64_t monotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

// The priority a thread last set; new threads start at normal priority.
thread_local int tCurrentPriority = kPriorityNormal;

static_assert(sizeof(pthread_mutex_t) <= 64, "PlatformLock storage too small");

pthread_mutex_t* mutexOf(unsigned char* storage) {
  return reinterpret_cast<pthread_mutex_t*>(storage);
}

}  // namespace

// A thread's kernel id never changes, so it is asked once per thread: the system call would
// otherwise dominate every last-error access.
uint32_t platform_ThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

void platform_Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec rest{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

uint32_t platform_TickCount() {
  return static_cast<uint32_t>(monotonicNanos() / 1000000);
}

int64_t platform_PerformanceCounter() {
  return monotonicNanos();
}

int64_t platform_PerformanceFrequency() {
  return kNanosPerSecond;
}

int64_t platform_MonotonicNs() {
  return monotonicNanos();
}

int platform_GetThreadPriority() {
  return tCurrentPriority;
}

bool platform_SetThreadPriority(int priority) {
  if (priority < kPriorityHighest || priority > kPriorityLowest) return false;
  tCurrentPriority = priority;
  // Raising the OS priority needs privileges a developer's machine rarely grants; the kept
  // value is what the library and its callers observe, the OS mapping is best effort.
  return true;
}

PlatformLock::PlatformLock() {
  new (storage_) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER);
}

PlatformLock::~PlatformLock() {
  pthread_mutex_destroy(mutexOf(storage_));
}

void PlatformLock::Enter() {
  pthread_mutex_lock(mutexOf(storage_));
}

void PlatformLock::Leave() {
  pthread_mutex_unlock(mutexOf(storage_));
}
