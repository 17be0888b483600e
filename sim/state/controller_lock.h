// The controller's lock. Every port access and every change through BrixSim.h is made under it,
// so taking and giving it is inline.
// On POSIX a served controller's is a robust mutex in the memory its processes share: a process
// that dies holding it never wedges the controller, the next locker takes it over. Every model
// update leaves consistent state at each step, so nothing needs repairing then; the take-overs
// are counted. A controller of one process dies with every thread that could hold its lock: that
// one is a futex word, taken with one atomic operation and given with another.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#if !defined(_WIN32)
#include <pthread.h>
#endif

struct ControllerLockStorage {
#if defined(_WIN32)
  std::mutex mutex;  // a controller of one process only
#else
  bool shared = false;
  pthread_mutex_t mutex;         // a served controller's
  std::atomic<uint32_t> own{0};  // a controller of one process's: ControllerLock::kFree etc.
#endif
  std::atomic<uint32_t> recoveries{0};  // locks taken over from a dead owner
};

// Makes the lock in storage (shared: robust and usable by every process that maps the storage).
void controllerlock_Init(ControllerLockStorage* storage, bool shared);

#if !defined(_WIN32)
// Makes a robust mutex (shared: usable by every process that maps it), as the controller's lock
// is made.
void controllerlock_InitRobust(pthread_mutex_t* mutex, bool shared);
#endif

// BasicLockable over the storage, for std::lock_guard and std::unique_lock.
class ControllerLock {
 public:
  explicit ControllerLock(ControllerLockStorage& storage) : storage_(storage) {}
#if defined(_WIN32)
  void lock() {
    storage_.mutex.lock();
  }
  void unlock() {
    storage_.mutex.unlock();
  }
#else
  void lock() {
    if (!storage_.shared) {
      uint32_t expected = kFree;
      if (!storage_.own.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) {
        WaitForOwn();
      }
      return;
    }
    const int result = pthread_mutex_lock(&storage_.mutex);
    if (result != 0) TakeOver(result);
  }
  void unlock() {
    if (!storage_.shared) {
      if (storage_.own.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) WakeOwn();
      return;
    }
    pthread_mutex_unlock(&storage_.mutex);
  }

  // The states of a controller of one process's lock.
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kHeldWithWaiters = 2;  // its unlock wakes a waiter
#endif

 private:
#if !defined(_WIN32)
  // A lock of the shared mutex that failed with result: taken over from a dead owner, or the
  // process ends.
  void TakeOver(int result);
  // The own lock was held: sleeps until it is this thread's.
  void WaitForOwn();
  // Wakes one thread that sleeps in WaitForOwn.
  void WakeOwn();
#endif
  ControllerLockStorage& storage_;
};

using ControllerGuard = std::lock_guard<ControllerLock>;
