// The virtual controller's port accesses: from many threads of one process at once, each is made
// whole under the controller's lock, which counts it; in real time, they alone bring the clock
// along.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "support/sim_fixture.h"

using PortAccess = SimTest;

constexpr uint16_t kInterruptMask = 0x7022;
constexpr uint16_t kBoardWatchdog = 0xD80A;
constexpr uint8_t kBoardWatchdogRunning = 0x80;

// The access count is the controller's clock, a plain counter each access moves under the lock:
// an access made beside another holder's is lost from it. Sixteen threads keep the lock
// contended, so its waiters sleep and are woken as well.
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

// Nothing but port reads runs while the board watchdog's millisecond passes: the reboot it causes
// clears the interrupt mask, and the reads see it. A burst of accesses looks at the host's clock
// only once per coarse tick, which must still come.
TEST_F(PortAccess, InRealTimeAccessesAloneLetAWatchdogExpire) {
  Describe("[clock]\nreal_time = true\n");
  brixsim_Out(kInterruptMask, 0x5A);
  ASSERT_EQ(brixsim_In(kInterruptMask), 0x5A);
  ASSERT_EQ(kor_EnableWatchDog(0, 0), 1);  // count 0: expires at the next millisecond
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (brixsim_In(kInterruptMask) != 0 && std::chrono::steady_clock::now() < deadline) {
  }
  EXPECT_EQ(brixsim_In(kInterruptMask), 0);
  BrixSimRebootRecord reboots{};
  brixsim_GetRebootRecord(&reboots);
  EXPECT_EQ(reboots.lastCause, static_cast<uint32_t>(BRIXSIM_REBOOT_BOARD_WATCHDOG));
}

// While no watchdog runs, accesses leave the host clock alone; a watchdog that one of them starts
// (here a bare port write, with no BrixSim.h call to look at the clock first) still counts from
// its start, not from the last look.
TEST_F(PortAccess, InRealTimeAWatchdogCountsFromItsStart) {
  Describe("[clock]\nreal_time = true\n");
  (void)brixsim_In(kInterruptMask);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  brixsim_Out(kBoardWatchdog, kBoardWatchdogRunning | 1);  // 1000 ms
  BrixSimWatchdogState state{};
  brixsim_GetWatchdogState(&state);
  brixsim_Out(kBoardWatchdog, 0);
  ASSERT_EQ(state.boardRunning, 1);
  EXPECT_GT(state.boardRemaining, 750u);  // the 500 ms before the start would leave 500 at most
}
