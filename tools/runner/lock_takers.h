// The controller's hardware locks, taken and given back for the runner's tracer on threads of
// their own, one per piece of hardware: taking one waits while another process holds it, and the
// tracer must go on serving the program's other threads meanwhile (one of them may hold what
// that process waits for). A lock is its taker's thread's, so the same thread gives it back.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tracer.h"

class LockTakers {
 public:
  // wake: an eventfd, written each time a lock has been taken.
  LockTakers(const TracedPortBus& bus, int wake);
  // Gives back what is held; a thread still waiting for a lock then gives it back once it has it,
  // and ends (it may wait for as long as another process holds the lock).
  ~LockTakers();
  LockTakers(const LockTakers&) = delete;
  LockTakers& operator=(const LockTakers&) = delete;

  // Asks for hardware's lock; Taken reports it with the number given here.
  void Take(int hardware, uint64_t take);
  // Gives back what the last Take of hardware took (once it has been taken).
  void Give(int hardware);
  // The (hardware, take) of every lock taken since the last call.
  std::vector<std::pair<int, uint64_t>> Taken();

 private:
  struct Shared;
  static void Serve(std::shared_ptr<Shared> shared, int hardware);

  std::shared_ptr<Shared> shared_;
};
