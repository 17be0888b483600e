#include "interrupt_latency.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "child_process.h"
#include "interrupt_waits.h"
#include "monotonic.h"

namespace {

constexpr int kTriggerType = 0;
constexpr int64_t kReadyMark = 0;
constexpr int kPatienceMs = 5000;
constexpr auto kArmedPoll = std::chrono::microseconds(20);
constexpr auto kRaisePoll = std::chrono::microseconds(10);

int gTimesFd = -1;

int32_t KOR_CALL recordCallback() {
  const int64_t now = monotonic_Ns();
  // One 8-byte write to a pipe is atomic; a failure only loses a sample, which the raising
  // side reports.
  [[maybe_unused]] const ssize_t written = write(gTimesFd, &now, sizeof now);
  return 1;  // acknowledge, which re-arms the slot
}

// The next time from fd; throws when none comes within the patience.
int64_t readTime(int fd, const char* what) {
  pollfd ready{fd, POLLIN, 0};
  int polled = 0;
  while ((polled = poll(&ready, 1, kPatienceMs)) < 0 && errno == EINTR) {
  }
  int64_t time = 0;
  if (polled != 1 || read(fd, &time, sizeof time) != static_cast<ssize_t>(sizeof time)) {
    throw std::runtime_error(std::string("no ") + what + " within 5 s");
  }
  return time;
}

uint32_t raisedCount() {
  BrixSimInterruptState state{};
  brixsim_GetInterruptState(&state);
  return state.raised[kLatencySlot];
}

// When another process raised the slot's interrupt once more than before: the time of the last
// look at the shared state that did not show it yet, so a figure from it errs late by at most one
// look (kRaisePoll and the look itself).
int64_t awaitRaise(uint32_t before) {
  const int64_t deadline = monotonic_Ns() + int64_t{kPatienceMs} * 1000000;
  int64_t unseen = monotonic_Ns();
  for (;;) {
    const int64_t looking = monotonic_Ns();
    if (raisedCount() != before) return unseen;
    if (looking > deadline) throw std::runtime_error("no raise within 5 s");
    unseen = looking;
    std::this_thread::sleep_for(kRaisePoll);
  }
}

// The next interrupt must come after the acknowledge of the last, or it would merge with it.
void awaitArmed() {
  const int64_t deadline = monotonic_Ns() + int64_t{kPatienceMs} * 1000000;
  while (!bench_SlotArmed(kLatencySlot)) {
    if (monotonic_Ns() > deadline) throw std::runtime_error("the slot was not re-armed within 5 s");
    std::this_thread::sleep_for(kArmedPoll);
  }
}

// Raises one interrupt with raise() and returns the latency to its callback in us.
template <typename Raise>
double oneLatency(int timesFd, Raise raise) {
  awaitArmed();
  const int64_t raised = monotonic_Ns();
  raise();
  const int64_t called = readTime(timesFd, "callback");
  return static_cast<double>(called - raised) / 1000.0;
}

}  // namespace

void latency_Listen(int timesFd) {
  gTimesFd = timesFd;
  kor_SetTriggerType(kLatencySlot, kTriggerType);
  if (kor_RegisterSlotInterrupt(kLatencySlot, recordCallback) == 0) {
    throw std::runtime_error("kor_RegisterSlotInterrupt failed");
  }
  kor_EnableSlotInterrupt(kLatencySlot, 1);
  if (write(timesFd, &kReadyMark, sizeof kReadyMark) != static_cast<ssize_t>(sizeof kReadyMark)) {
    throw std::runtime_error("cannot write the ready mark");
  }
}

void latency_StopListening() {
  kor_UnregisterSlotInterrupt(kLatencySlot);
}

void latency_AwaitListener(int timesFd) {
  if (readTime(timesFd, "ready mark from the listener") != kReadyMark) {
    throw std::runtime_error("the listener's first word was not its ready mark");
  }
}

std::vector<double> latency_RaiseByApi(int timesFd, int count) {
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    samples.push_back(
        oneLatency(timesFd, [] { brixsim_RaiseInterrupt(kLatencySlot, kTriggerType); }));
  }
  return samples;
}

std::vector<double> latency_RaiseByTool(int timesFd, int count,
                                        const std::vector<std::string>& command,
                                        std::vector<double>* toolRuns) {
  std::vector<std::string> arguments = command;
  arguments.push_back(std::to_string(kLatencySlot));
  // As from a user's shell: brix attaches by its --attach option alone.
  const std::vector<std::string> environment =
      childprocess_Environment({{"BRIX_SIM_ATTACH", std::nullopt}});
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    awaitArmed();
    const uint32_t before = raisedCount();
    const int64_t started = monotonic_Ns();
    ChildProcess brix(arguments.front(), arguments, environment, {}, true);
    const int64_t raised = awaitRaise(before);
    samples.push_back(static_cast<double>(readTime(timesFd, "callback") - raised) / 1000.0);
    brix.ReadAll();  // its report, which the benchmark does not show
    const int status = brix.Wait();
    toolRuns->push_back(static_cast<double>(monotonic_Ns() - started) / 1000.0);
    if (status != 0) throw std::runtime_error("brix irq raise failed");
  }
  return samples;
}
