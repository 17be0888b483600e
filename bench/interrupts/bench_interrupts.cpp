// Interrupt latency on the virtual controller: from raising a slot's interrupt to the slot's
// callback running on its service thread, and to a poll() on the slot's event handle waking.
// Prints the median and the 99th percentile of each.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "callback_time.h"
#include "interrupt_waits.h"
#include "percentile.h"

namespace {

constexpr int kCallbackSlot = 0;
constexpr int kPollSlot = 1;

void report(const char* what, const std::vector<int64_t>& samples) {
  if (samples.empty()) return;
  std::vector<double> us;
  for (const int64_t ns : samples) us.push_back(static_cast<double>(ns) / 1000.0);
  std::sort(us.begin(), us.end());
  std::printf("%-28s n=%zu  median %8.1f us  p99 %8.1f us  max %8.1f us\n", what, us.size(),
              bench_Percentile(us, 0.5), bench_Percentile(us, 0.99), us.back());
}

std::vector<int64_t> measureCallback(int rounds) {
  std::vector<int64_t> samples;
  kor_SetTriggerType(kCallbackSlot, 0);
  if (kor_RegisterSlotInterrupt(kCallbackSlot, benchcallback_Record) == 0) std::exit(1);
  kor_EnableSlotInterrupt(kCallbackSlot, 1);
  for (int i = 0; i < rounds; ++i) {
    gCallbackAtNs.store(0);
    const int64_t raised = monotonic_Ns();
    brixsim_RaiseInterrupt(kCallbackSlot, 0);
    bench_SpinUntil([] { return gCallbackAtNs.load() != 0; }, "callback");
    samples.push_back(gCallbackAtNs.load() - raised);
    // The next interrupt must come after the acknowledge, or the clear would take it along.
    bench_SpinUntil([] { return bench_SlotArmed(kCallbackSlot); }, "re-arm");
  }
  kor_UnregisterSlotInterrupt(kCallbackSlot);
  return samples;
}

std::vector<int64_t> measurePoll(int rounds) {
  std::vector<int64_t> samples;
  kor_SetTriggerType(kPollSlot, 0);
  if (kor_InterruptInitialize(kPollSlot) == 0) std::exit(1);
  const int fd = static_cast<int>(kor_GetSlotInterruptEvent(kPollSlot));
  kor_EnableSlotInterrupt(kPollSlot, 1);
  std::atomic<int64_t> raised{0};
  std::atomic<bool> ready{false};
  std::thread waiter([&] {
    for (int i = 0; i < rounds; ++i) {
      ready = true;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) break;
      const int64_t woke = monotonic_Ns();
      uint64_t count = 0;
      if (read(fd, &count, sizeof count) < 0) break;
      samples.push_back(woke - raised.load());
      kor_InterruptDone(kPollSlot);
    }
  });
  for (int i = 0; i < rounds; ++i) {
    bench_SpinUntil([&] { return ready.exchange(false); }, "waiter at its poll");
    // Let the waiter reach poll() so that the wake-up is measured, not a ready descriptor.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    raised.store(monotonic_Ns());
    brixsim_RaiseInterrupt(kPollSlot, 0);
  }
  waiter.join();
  kor_EnableSlotInterrupt(kPollSlot, 0);
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (rounds < 1) return 2;
  std::vector<int64_t> callback = measureCallback(rounds);
  report("raise -> callback", callback);
  std::vector<int64_t> polled = measurePoll(rounds);
  report("raise -> poll() wakes", polled);
  return 0;
}
