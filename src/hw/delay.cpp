// Busy-wait delays for application code: one measured with the performance counter at the
// highest priority, one a fixed counting loop.
#include "BrixSDK_CE.h"
#include "platform/kernel.h"

namespace {
// The microsecond factor as single precision (bit pattern 0x358637BD).
constexpr float kMicrosecond = 1e-6f;
// The delay takes the low 16 bits of its argument: at most 65535 microseconds.
constexpr uint32_t kMicrosecondArgumentMask = 0xFFFF;
constexpr int kLoopsPerUnit = 48;
}  // namespace

// Without a performance counter (frequency 0) there is nothing to measure with: the call
// returns 0 at once instead of dividing by zero or spinning forever.
float _kor_delay(uint32_t microseconds) {
  const int64_t frequency = platform_PerformanceFrequency();
  if (frequency == 0) return 0.0f;
  platform_SetThreadPriority(kPriorityHighest);
  const float counts = static_cast<float>(static_cast<long double>(frequency) * kMicrosecond *
                                          (microseconds & kMicrosecondArgumentMask));
  platform_Sleep(0);
  const int64_t start = platform_PerformanceCounter();
  const int64_t end = start + static_cast<int64_t>(counts);
  int64_t now = platform_PerformanceCounter();
  while (now <= end) now = platform_PerformanceCounter();
  const float waited = static_cast<float>(static_cast<long double>(now - start) /
                                          static_cast<long double>(frequency));
  platform_SetThreadPriority(kPriorityNormal);
  return waited;
}

void _kor_us_delay(uint32_t count) {
  while (count != 0) {
    // volatile keeps the counter in memory, so an optimising build must run every pass.
    for (volatile int pass = 0; pass < kLoopsPerUnit; pass = pass + 1) {
    }
    --count;
  }
}
