// The controller's lock. Every port access and every change through BrixSim.h is made under it.
// On POSIX it is a robust mutex that can live in memory shared between processes: a process that
// dies holding it never wedges the controller, the next locker takes it over. Every model update
// leaves consistent state at each step, so nothing needs repairing then; the take-overs are
// counted.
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
  pthread_mutex_t mutex;
#endif
  std::atomic<uint32_t> recoveries{0};  // locks taken over from a dead owner
};

// Makes the lock in storage (shared: usable by every process that maps the storage).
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
  void lock();
  void unlock();

 private:
  ControllerLockStorage& storage_;
};

using ControllerGuard = std::lock_guard<ControllerLock>;
