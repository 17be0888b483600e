#include "lock_takers.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "hw/port_bus.h"

struct LockTakers::Shared {
  struct Request {
    bool take;
    uint64_t number;
  };
  struct Taker {
    std::deque<Request> requests;
    std::condition_variable ready;
  };

  TracedPortBus bus;
  int wake;
  std::mutex mutex;
  Taker takers[kSharedHardwareCount];
  std::vector<std::pair<int, uint64_t>> taken;
  bool ending = false;

  void Ask(int hardware, Request request) {
    const std::lock_guard<std::mutex> hold(mutex);
    takers[hardware].requests.push_back(request);
    takers[hardware].ready.notify_one();
  }
};

LockTakers::LockTakers(const TracedPortBus& bus, int wake) : shared_(std::make_shared<Shared>()) {
  shared_->bus = bus;
  shared_->wake = wake;
  // Detached: the runner never waits for a thread that waits for a lock.
  for (int hardware = 0; hardware < kSharedHardwareCount; ++hardware) {
    std::thread(Serve, shared_, hardware).detach();
  }
}

LockTakers::~LockTakers() {
  const std::lock_guard<std::mutex> hold(shared_->mutex);
  shared_->ending = true;
  for (auto& taker : shared_->takers) taker.ready.notify_one();
}

void LockTakers::Take(int hardware, uint64_t take) {
  shared_->Ask(hardware, {true, take});
}

void LockTakers::Give(int hardware) {
  shared_->Ask(hardware, {false, 0});
}

std::vector<std::pair<int, uint64_t>> LockTakers::Taken() {
  const std::lock_guard<std::mutex> hold(shared_->mutex);
  return std::exchange(shared_->taken, {});
}

void LockTakers::Serve(std::shared_ptr<Shared> shared, int hardware) {
  Shared::Taker& taker = shared->takers[hardware];
  bool held = false;
  for (;;) {
    Shared::Request request{};
    {
      std::unique_lock<std::mutex> hold(shared->mutex);
      taker.ready.wait(hold, [&] { return shared->ending || !taker.requests.empty(); });
      if (shared->ending) break;
      request = taker.requests.front();
      taker.requests.pop_front();
    }
    if (!request.take) {
      if (held) shared->bus.unlock(hardware);
      held = false;
      continue;
    }
    shared->bus.lock(hardware);
    held = true;
    const std::lock_guard<std::mutex> hold(shared->mutex);
    if (shared->ending) break;
    shared->taken.emplace_back(hardware, request.number);
    const uint64_t one = 1;
    (void)!write(shared->wake, &one, sizeof one);
  }
  if (held) shared->bus.unlock(hardware);
}
