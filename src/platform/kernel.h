// Kernel services of the platform layer: the only place above the OS that the library calls for
// thread identity, sleeping, clocks, thread priorities and locks. One implementation per OS.
#pragma once

#include <cstdint>

// Identifier of the calling thread, unique among the live threads of the process.
uint32_t platform_ThreadId();

// Gives up the processor for at least milliseconds (0: the rest of the time slice).
void platform_Sleep(uint32_t milliseconds);

// Millisecond tick count; wraps after 2^32 ms.
uint32_t platform_TickCount();

// High-resolution counter and its frequency in counts per second (0: no counter).
int64_t platform_PerformanceCounter();
int64_t platform_PerformanceFrequency();

// A monotonic clock in nanoseconds from the high-resolution counter. It does not wrap.
int64_t platform_MonotonicNs();

// Thread priorities use the controller's scale: 0 (time critical, highest) to 7 (idle);
// 3 is normal. The value is kept per thread and mapped to the OS on a best-effort basis.
constexpr int kPriorityHighest = 0;
constexpr int kPriorityNormal = 3;
constexpr int kPriorityLowest = 7;
int platform_GetThreadPriority();
// Returns false for a priority outside 0..7.
bool platform_SetThreadPriority(int priority);

// A non-recursive mutual-exclusion lock, usable from static storage.
class PlatformLock {
 public:
  PlatformLock();
  ~PlatformLock();
  PlatformLock(const PlatformLock&) = delete;
  PlatformLock& operator=(const PlatformLock&) = delete;
  void Enter();
  void Leave();
  // BasicLockable, so that std::lock_guard, std::unique_lock and std::condition_variable_any
  // take it: the platform layer has this one kind of lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  alignas(8) unsigned char storage_[64];
};

// Holds a PlatformLock for the life of a scope.
class PlatformLockGuard {
 public:
  explicit PlatformLockGuard(PlatformLock& lock) : lock_(lock) { lock_.Enter(); }
  ~PlatformLockGuard() { lock_.Leave(); }
  PlatformLockGuard(const PlatformLockGuard&) = delete;
  PlatformLockGuard& operator=(const PlatformLockGuard&) = delete;

 private:
  PlatformLock& lock_;
};
