// Win32 kernel services: the system tick count and performance counter, Sleep, critical
// sections, and per-thread priorities on the controller's 0..7 scale.
#include <windows.h>

#include <new>

#include "platform/kernel.h"

namespace {

// The controller's scale 0..7 on the desktop's relative priorities. The desktop has no level
// between lowest and idle, so 5 and 6 share one; the kept value tells them apart.
constexpr int kWindowsPriority[kPriorityLowest + 1] = {
    THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST,      THREAD_PRIORITY_ABOVE_NORMAL,
    THREAD_PRIORITY_NORMAL,        THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_LOWEST,
    THREAD_PRIORITY_LOWEST,        THREAD_PRIORITY_IDLE,
};

// The priority a thread last set; new threads start at normal priority.
thread_local int tCurrentPriority = kPriorityNormal;

static_assert(sizeof(SRWLOCK) <= 64, "PlatformLock storage too small");

constexpr int64_t kNanosPerSecond = 1000000000;

// The counter in nanoseconds, in two parts so that a long uptime cannot overflow the product.
int64_t counterNs(int64_t frequency) {
  const int64_t counts = platform_PerformanceCounter();
  return counts / frequency * kNanosPerSecond + counts % frequency * kNanosPerSecond / frequency;
}

// A slim lock: it allocates nothing, so a lock that lives until the library is unloaded (the
// library's lasting locks are never destroyed) leaves nothing behind.
SRWLOCK* slimLockOf(unsigned char* storage) {
  return std::launder(reinterpret_cast<SRWLOCK*>(storage));
}

}  // namespace

uint32_t platform_ThreadId() {
  return GetCurrentThreadId();
}

void platform_Sleep(uint32_t milliseconds) {
  Sleep(milliseconds);
}

uint32_t platform_TickCount() {
  return GetTickCount();
}

int64_t platform_PerformanceCounter() {
  LARGE_INTEGER count;
  return QueryPerformanceCounter(&count) ? count.QuadPart : 0;
}

int64_t platform_PerformanceFrequency() {
  LARGE_INTEGER frequency;
  return QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
}

int64_t platform_MonotonicNs() {
  // QueryPerformanceFrequency cannot fail from Windows XP on, so the counter is always there.
  static const int64_t frequency = platform_PerformanceFrequency();
  return counterNs(frequency);
}

int platform_GetThreadPriority() {
  return tCurrentPriority;
}

bool platform_SetThreadPriority(int priority) {
  if (priority < kPriorityHighest || priority > kPriorityLowest) return false;
  if (!SetThreadPriority(GetCurrentThread(), kWindowsPriority[priority])) return false;
  tCurrentPriority = priority;
  return true;
}

PlatformLock::PlatformLock() {
  new (storage_) SRWLOCK(SRWLOCK_INIT);
}

PlatformLock::~PlatformLock() = default;

void PlatformLock::Enter() {
  AcquireSRWLockExclusive(slimLockOf(storage_));
}

void PlatformLock::Leave() {
  ReleaseSRWLockExclusive(slimLockOf(storage_));
}
