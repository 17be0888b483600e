#include "state/controller_lock.h"

void controllerlock_Init(ControllerLockStorage* storage, bool shared) {
  storage->shared = shared;
  if constexpr (kHostHasRobustLock) {
    if (shared) hostlock_Init(&storage->robust, true);
  }
  storage->own.store(ControllerLock::kFree);
  storage->recoveries.store(0);
}

// Marks the lock as waited for, then sleeps while it stays so; the exchange that finds it free
// takes it (still marked, so that this thread's unlock wakes the next waiter, if any).
void ControllerLock::WaitForOwn() {
  while (storage_.own.exchange(kHeldWithWaiters, std::memory_order_acquire) != kFree) {
    hostlock_WaitWhile(&storage_.own, kHeldWithWaiters);
  }
}
