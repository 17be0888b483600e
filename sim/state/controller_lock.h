// The controller's lock. Every port access and every change through BrixSim.h is made under it,
// so taking and giving it is inline.
// A served controller's is a robust lock in the memory its processes share: a process that dies
// holding it never wedges the controller, the next locker takes it over. Every model update
// leaves consistent state at each step, so nothing needs repairing then; the take-overs are
// counted. A controller of one process dies with every thread that could hold its lock: that one
// is a lock word, taken with one atomic operation and given with another.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "host/host_lock.h"

struct ControllerLockStorage {
  bool shared = false;
  HostRobustLock robust;                // a served controller's
  std::atomic<uint32_t> own{0};         // a controller of one process's: ControllerLock::kFree etc.
  std::atomic<uint32_t> recoveries{0};  // locks taken over from a dead owner
};

// Makes the lock in storage (shared: robust and usable by every process that maps the storage).
void controllerlock_Init(ControllerLockStorage* storage, bool shared);

// BasicLockable over the storage, for std::lock_guard and std::unique_lock.
class ControllerLock {
 public:
  explicit ControllerLock(ControllerLockStorage& storage) : storage_(storage) {}
  void lock() {
    if constexpr (kHostHasRobustLock) {
      if (storage_.shared) {
        if (hostlock_Lock(&storage_.robust)) storage_.recoveries.fetch_add(1);
        return;
      }
    }
    uint32_t expected = kFree;
    if (!storage_.own.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) {
      WaitForOwn();
    }
  }
  void unlock() {
    if constexpr (kHostHasRobustLock) {
      if (storage_.shared) {
        hostlock_Unlock(&storage_.robust);
        return;
      }
    }
    if (storage_.own.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) {
      hostlock_WakeOne(&storage_.own);
    }
  }

  // The states of a controller of one process's lock.
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kHeldWithWaiters = 2;  // its unlock wakes a waiter

 private:
  // The own lock was held: sleeps until it is this thread's.
  void WaitForOwn();
  ControllerLockStorage& storage_;
};

using ControllerGuard = std::lock_guard<ControllerLock>;
