// Win32 kernel services: the system tick count and performance counter, Sleep, critical
// sections, and per-thread priorities on the controller's 0..7 scale.
#include <windows.h>

#include <atomic>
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

static_assert(sizeof(CRITICAL_SECTION) <= 64, "PlatformLock storage too small");

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kNanosPerMs = 1000000;

// The counter in nanoseconds, in two parts so that a long uptime cannot overflow the product.
int64_t counterNs(int64_t frequency) {
  const int64_t counts = platform_PerformanceCounter();
  return counts / frequency * kNanosPerSecond + counts % frequency * kNanosPerSecond / frequency;
}

// The 32-bit tick count widened to 64 bits: the high half counts the wraps. A reading is taken
// after the value it is compared with was stored, so a wrap is told from a late reader.
int64_t widenedTickNs() {
  static std::atomic<uint64_t> widened{0};
  uint64_t last = widened.load();
  for (;;) {
    const uint32_t tick = GetTickCount();
    uint64_t next = (last & ~uint64_t{0xFFFFFFFF}) | tick;
    if (tick < static_cast<uint32_t>(last)) next += uint64_t{1} << 32;
    if (widened.compare_exchange_weak(last, next)) return static_cast<int64_t>(next) * kNanosPerMs;
  }
}

CRITICAL_SECTION* sectionOf(unsigned char* storage) {
  return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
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
  static const int64_t frequency = platform_PerformanceFrequency();
  return frequency > 0 ? counterNs(frequency) : widenedTickNs();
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
  InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

PlatformLock::~PlatformLock() {
  DeleteCriticalSection(sectionOf(storage_));
}

void PlatformLock::Enter() {
  EnterCriticalSection(sectionOf(storage_));
}

void PlatformLock::Leave() {
  LeaveCriticalSection(sectionOf(storage_));
}
