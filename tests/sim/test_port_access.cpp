// The virtual controller's port accesses from many threads of one process at once: each is made
// whole under the controller's lock, which counts it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "BrixSim.h"
#include "support/sim_fixture.h"

using PortAccess = SimTest;

// The access count is the controller's clock, a plain counter each access moves under the lock:
// an access made beside another holder's is lost from it. Sixteen threads on few cores keep the
// lock contended, so its waiters sleep and are woken as well.
TEST_F(PortAccess, ThreadsAtOnceLoseNoAccess) {
  constexpr int kThreads = 16;
  constexpr int kAccesses = 100000;
  constexpr uint16_t kDigitalModule = 0x2000;
  const uint64_t before = brixsim_AccessCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kAccesses; ++i) {
        if (i % 2 == 0) {
          brixsim_Out(kDigitalModule, static_cast<uint8_t>(t));
        } else {
          (void)brixsim_In(kDigitalModule);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(brixsim_AccessCount() - before, uint64_t{kThreads} * kAccesses);
}
