#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "state/controller_lock.h"

void controllerlock_InitRobust(pthread_mutex_t* mutex, bool shared) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (shared) pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void controllerlock_Init(ControllerLockStorage* storage, bool shared) {
  storage->shared = shared;
  if (shared) controllerlock_InitRobust(&storage->mutex, true);
  storage->own.store(ControllerLock::kFree);
  storage->recoveries.store(0);
}

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the own lock's word must be a plain futex word");

uint32_t* futexWord(std::atomic<uint32_t>& word) {
  return reinterpret_cast<uint32_t*>(&word);
}

}  // namespace

// Marks the lock as waited for, then sleeps while it stays so; the exchange that finds it free
// takes it (still marked, so that this thread's unlock wakes the next waiter, if any).
void ControllerLock::WaitForOwn() {
  while (storage_.own.exchange(kHeldWithWaiters, std::memory_order_acquire) != kFree) {
    syscall(SYS_futex, futexWord(storage_.own), FUTEX_WAIT_PRIVATE, kHeldWithWaiters, nullptr,
            nullptr, 0);
  }
}

void ControllerLock::WakeOwn() {
  syscall(SYS_futex, futexWord(storage_.own), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void ControllerLock::TakeOver(int result) {
  if (result == EOWNERDEAD) {
    // The owner died between two consistent steps of a model: take the lock over as it stands.
    pthread_mutex_consistent(&storage_.mutex);
    storage_.recoveries.fetch_add(1);
    return;
  }
  // Only a lock made unrecoverable on purpose or corrupted memory gets here; running the models
  // without it would corrupt them.
  std::fprintf(stderr, "BrixSim: the controller's lock failed (error %d)\n", result);
  std::abort();
}
