// Both watchdogs against the virtual controller: the register sequences as the board register
// and the Super I/O chip see them, the stored state, and expiry in simulated time.
#include <gtest/gtest.h>

#include <thread>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// One byte holds the whole setting: bit 7 is the run bit and the low six bits are the count.
constexpr uint16_t kBoardPort = 0xD80A;
// The refresh is a read of this port, so it appears in the access log but not among the writes.
constexpr uint16_t kRefreshPort = 0x0A00;  // the default description's logical device 9 base
// Written to the index port to enter configuration mode. The full sequences below end by writing 2
// to register 0x02, which leaves it again.
const Writes kEnterKey = {{0x2E, 0x87}, {0x2E, 0x01}, {0x2E, 0x55}, {0x2E, 0x55}};

// Joins the parts in order, so that an expected sequence can be laid out step by step.
Writes concat(std::initializer_list<Writes> parts) {
  Writes all;
  for (const Writes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Takes a new snapshot at each call; to compare before and after, keep the earlier value.
BrixSimWatchdogState watchdogState() {
  BrixSimWatchdogState state{};
  brixsim_GetWatchdogState(&state);
  return state;
}

BrixSimRebootRecord reboots() {
  BrixSimRebootRecord record{};
  brixsim_GetRebootRecord(&record);
  return record;
}

}  // namespace

// The library keeps its watchdog state for the life of the process. Without this clean-up, a test
// that ends with a watchdog enabled, or leaves early at a failed ASSERT, would pass it on to the
// next one.
class Watchdog : public SimTest {
 protected:
  void TearDown() override {
    kor_DisableWatchDog(0);
    kor_DisableWatchDog(1);
    SimTest::TearDown();
  }
};

// Six bits hold 0 to 63, so 64 is refused before the port is touched or the OEM request is made.
// 63 is written as 0x80 | 0x3F = 0xBF.
TEST_F(Watchdog, BoardEnableWritesCountWithRunBitAfterOemRequest) {
  StartLog();
  EXPECT_EQ(kor_EnableWatchDog(0, 64), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_WDT_INVALID_VALUE);
  EXPECT_TRUE(Accesses().empty());
  EXPECT_EQ(watchdogState().oemRequests, 0u);

  EXPECT_EQ(kor_EnableWatchDog(0, 63), 1);
  EXPECT_EQ(writesOf(Accesses()), (Writes{{kBoardPort, 0xBF}}));
  EXPECT_EQ(watchdogState().oemRequests, 1u);
  EXPECT_EQ(kor_GetWatchDogState(0), 1);

  kor_DisableWatchDog(0);
  EXPECT_EQ(writesOf(Accesses()).back(), std::make_pair(kBoardPort, uint8_t{0}));
  EXPECT_EQ(kor_GetWatchDogState(0), 0);
}

// The run bit follows the state at the time of the call: 10 is written as 0x0A while stopped and
// as 0x8A while running.
TEST_F(Watchdog, BoardSetTimeKeepsRunStateAndTimeReadsLowSixBits) {
  StartLog();
  EXPECT_EQ(kor_SetWatchDogTime(0, 10), 1);  // stopped: no run bit
  EXPECT_EQ(kor_GetWatchDogState(0), 0);
  EXPECT_EQ(kor_EnableWatchDog(0, 5), 1);
  EXPECT_EQ(kor_SetWatchDogTime(0, 10), 1);  // running: run bit kept
  EXPECT_EQ(writesOf(Accesses()),
            (Writes{{kBoardPort, 0x0A}, {kBoardPort, 0x85}, {kBoardPort, 0x8A}}));
  // The calls above may have refreshed already, so only the difference across the time read
  // counts.
  const uint32_t refreshes = watchdogState().boardRefreshes;
  EXPECT_EQ(kor_GetWatchDogTime(0), 10u);
  EXPECT_EQ(watchdogState().boardRefreshes, refreshes + 1);  // the time read refreshes too
  EXPECT_EQ(kor_SetWatchDogTime(0, 64), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_WDT_INVALID_VALUE);
}

// The order is: enter, check the identifier, activate logical device 9 and read its base, program
// the time in device 7, leave. A register that is read shows only its index write to 0x2E, because
// the read of 0x2F is no write.
TEST_F(Watchdog, SuperIoEnableSequence) {
  StartLog();
  ASSERT_EQ(kor_EnableWatchDog(1, 30), 1);
  const Writes expected = concat({kEnterKey,
                                  {{0x2E, 0x20}, {0x2E, 0x21}},  // chip identifier
                                  {{0x2E, 0x07}, {0x2F, 0x09}, {0x2E, 0x30}, {0x2F, 0x01}},
                                  {{0x2E, 0x30}, {0x2E, 0x60}, {0x2E, 0x61}},  // reads
                                  {{0x2E, 0x07}, {0x2F, 0x07}, {0x2E, 0x71}, {0x2F, 0x10}},
                                  {{0x2E, 0x72}, {0x2F, 0xD0}, {0x2E, 0x73}, {0x2F, 30}},
                                  {{0x2E, 0x02}, {0x2F, 0x02}}});
  const std::vector<BrixSimAccess> log = Accesses();
  EXPECT_EQ(writesOf(log), expected);
  ASSERT_FALSE(log.empty());
  // The refresh port is read after configuration mode has been left, and only once, as the refresh
  // count below confirms.
  EXPECT_EQ(log.back().port, kRefreshPort);  // the first refresh
  EXPECT_EQ(log.back().isWrite, 0);
  EXPECT_EQ(kor_GetWatchDogState(1), 1);
  const BrixSimWatchdogState chip = watchdogState();
  EXPECT_EQ(chip.superioConfigMode, 0);
  EXPECT_EQ(chip.superioRunning, 1);
  EXPECT_EQ(chip.superioRefreshes, 1u);
}

// Up to 255 the count is in seconds (0xD0); from 256 on it is in whole minutes, rounded down
// (0x50). 299 / 60 gives 4, so the chip expires after 240 seconds. 15359 / 60 gives 255, the most
// that the count byte can hold.
TEST_F(Watchdog, SuperIoTimeEncoding) {
  struct Case {
    uint32_t seconds;
    uint8_t config, count;
  };
  for (const Case& c : {Case{30, 0xD0, 30}, Case{255, 0xD0, 255}, Case{256, 0x50, 4},
                        Case{299, 0x50, 4}, Case{600, 0x50, 10}, Case{15359, 0x50, 255}}) {
    ASSERT_EQ(kor_EnableWatchDog(1, c.seconds), 1) << c.seconds;
    EXPECT_EQ(watchdogState().superioConfig, c.config) << c.seconds;
    EXPECT_EQ(watchdogState().superioTimeout, c.count) << c.seconds;
    // The time read back is the one the library stored, not the chip's count: 299 stays 299
    // although the chip counts 4 minutes.
    EXPECT_EQ(kor_GetWatchDogTime(1), c.seconds);
  }
  // Set time on the running watchdog writes the same encoding.
  EXPECT_EQ(kor_SetWatchDogTime(1, 600), 1);
  EXPECT_EQ(watchdogState().superioConfig, 0x50);
  EXPECT_EQ(watchdogState().superioTimeout, 10);
}

// The chip counts as soon as its time registers hold a time, so a stopped watchdog only keeps
// the time, whether or not an enable has run before.
TEST_F(Watchdog, SuperIoSetTimeOnStoppedWatchdogOnlyStoresIt) {
  // The second pass starts after an enable and a disable, when the library already knows the
  // refresh port; the time must still not reach the chip.
  for (bool enabledBefore : {false, true}) {
    if (enabledBefore) {
      ASSERT_EQ(kor_EnableWatchDog(1, 20), 1);
      kor_DisableWatchDog(1);
    }
    StartLog();
    EXPECT_EQ(kor_SetWatchDogTime(1, 30), 1);
    EXPECT_TRUE(Accesses().empty()) << enabledBefore;
    EXPECT_EQ(kor_GetWatchDogTime(1), 30u);
    EXPECT_EQ(kor_GetWatchDogState(1), 0);
    // An hour is far beyond the 30 seconds stored, so a count started by mistake would show up as
    // a reboot.
    brixsim_AdvanceTime(3600 * 1000);
    EXPECT_EQ(reboots().count, 0u) << enabledBefore;
  }
}

// 15360 seconds are 256 minutes, one more than the count byte holds. 0xFFFFFFFF shows that a huge
// value is refused as well and does not wrap into the range.
TEST_F(Watchdog, SuperIoTimesOutside1To15359AreRefused) {
  ASSERT_EQ(kor_EnableWatchDog(1, 100), 1);
  StartLog();
  for (uint32_t seconds : {15360u, 0xFFFFFFFFu}) {
    // Both calls fail with the same code, so without clearing, the code left by the previous call
    // would satisfy the next check.
    kor_ClearLastError();
    EXPECT_EQ(kor_EnableWatchDog(1, seconds), 0);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_WDT_INVALID_VALUE);
    kor_ClearLastError();
    EXPECT_EQ(kor_SetWatchDogTime(1, seconds), 0);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_WDT_INVALID_VALUE);
  }
  // Time 0 would stop the chip's count while the watchdog is still enabled.
  for (auto call : {kor_EnableWatchDog, kor_SetWatchDogTime}) {
    kor_ClearLastError();
    EXPECT_EQ(call(1, 0), 0);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_WDT_INVALID_VALUE);
  }
  // A refused call changes neither side: the chip goes on with 100 and the library still reports
  // 100.
  EXPECT_TRUE(Accesses().empty());
  EXPECT_EQ(watchdogState().superioRunning, 1);
  EXPECT_EQ(kor_GetWatchDogTime(1), 100u);
  EXPECT_EQ(watchdogState().superioTimeout, 100);
}

// A wrong identifier, a missing chip and a refresh device that does not activate all count as no
// watchdog. A refresh port of 0 is found only after these checks and has its own error.
TEST_F(Watchdog, SuperIoChipFaults) {
  struct Case {
    const char* description;
    uint32_t error;
  };
  for (const Case& c :
       {Case{"[superio]\nchip_id = 0x8720\n", KOR_ERR_WDT_NOT_EXISTS},
        Case{"[superio]\npresent = false\n", KOR_ERR_WDT_NOT_EXISTS},
        Case{"[superio]\nrefresh_device_activates = false\n", KOR_ERR_WDT_NOT_EXISTS},
        Case{"[superio]\nrefresh_port = 0\n", KOR_ERR_WDT_INIT}}) {
    Describe(c.description);
    // Drops the enabled state an earlier case could have left. The error is cleared after this
    // call, so the code checked below comes from the enable.
    kor_DisableWatchDog(1);
    kor_ClearLastError();
    EXPECT_EQ(kor_EnableWatchDog(1, 45), 0) << c.description;
    EXPECT_EQ(kor_GetLastError(), c.error) << c.description;
    EXPECT_EQ(kor_GetWatchDogState(1), 0) << c.description;
    EXPECT_EQ(kor_GetWatchDogTime(1), 45u) << c.description;  // stored before the chip is seen
    EXPECT_EQ(watchdogState().superioRunning, 0) << c.description;
  }
}

// The identifier is read through the index writes 0x20 and 0x21, and the list ends there: on a
// foreign chip not even the write that leaves configuration mode follows.
TEST_F(Watchdog, SuperIoWrongChipGetsNoWriteAfterTheIdentifier) {
  Describe("[superio]\nchip_id = 0x8720\n");
  StartLog();
  EXPECT_EQ(kor_EnableWatchDog(1, 45), 0);
  EXPECT_EQ(writesOf(Accesses()), concat({kEnterKey, {{0x2E, 0x20}, {0x2E, 0x21}}}));
}

// Disabling clears registers 0x72, 0x71 and 0x73 of device 7 in this order and leaves device 9
// alone.
TEST_F(Watchdog, SuperIoDisableAndRefresh) {
  ASSERT_EQ(kor_EnableWatchDog(1, 20), 1);
  StartLog();
  kor_RefreshWatchDog(1);
  kor_DisableWatchDog(1);
  const std::vector<BrixSimAccess> log = Accesses();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().port, kRefreshPort);
  EXPECT_EQ(writesOf(log), concat({kEnterKey,
                                   {{0x2E, 0x07},
                                    {0x2F, 0x07},
                                    {0x2E, 0x72},
                                    {0x2F, 0},
                                    {0x2E, 0x71},
                                    {0x2F, 0},
                                    {0x2E, 0x73},
                                    {0x2F, 0},
                                    {0x2E, 0x02},
                                    {0x2F, 0x02}}}));
  EXPECT_EQ(kor_GetWatchDogState(1), 0);
  EXPECT_EQ(watchdogState().superioRunning, 0);
}

// For an unknown number the getters return 1, not 0, so a state of 1 does not prove that a
// watchdog exists. The marker 0x777 shows that none of the calls sets or clears the last error.
TEST_F(Watchdog, UnknownNumbersDoNothing) {
  kor_SetLastError(0x777);
  StartLog();
  for (int32_t number : {2, -1, 100}) {
    EXPECT_EQ(kor_GetWatchDogState(number), 1);
    EXPECT_EQ(kor_GetWatchDogTime(number), 1u);
    EXPECT_EQ(kor_EnableWatchDog(number, 10), 0);
    EXPECT_EQ(kor_SetWatchDogTime(number, 10), 0);
    kor_DisableWatchDog(number);
    kor_RefreshWatchDog(number);
  }
  EXPECT_TRUE(Accesses().empty());
  EXPECT_EQ(kor_GetLastError(), 0x777u);
}

TEST_F(Watchdog, ExpiresWhenNotRefreshed) {
  struct Case {
    int32_t watchdog;
    uint32_t time;
    uint32_t timeoutMs;
    uint32_t cause;
  };
  for (const Case& c :
       {Case{0, 5, 5 * BRIXSIM_BOARD_WATCHDOG_COUNT_MS, BRIXSIM_REBOOT_BOARD_WATCHDOG},
        Case{1, 10, 10000, BRIXSIM_REBOOT_SUPERIO_WATCHDOG},
        Case{1, 300, 5 * 60000, BRIXSIM_REBOOT_SUPERIO_WATCHDOG}}) {
    // Starts each case on a fresh controller: the reboot count must be 0 again, and lastTime
    // equals the timeout only if simulated time starts at 0.
    SetUp();
    ASSERT_EQ(kor_EnableWatchDog(c.watchdog, c.time), 1);
    // One millisecond short, then exactly on time. 300 seconds are 5 minutes, so the last case
    // expires at 300000 ms.
    brixsim_AdvanceTime(c.timeoutMs - 1);
    EXPECT_EQ(reboots().count, 0u) << c.watchdog << "/" << c.time;
    brixsim_AdvanceTime(1);
    EXPECT_EQ(reboots().count, 1u) << c.watchdog << "/" << c.time;
    EXPECT_EQ(reboots().lastCause, c.cause);
    EXPECT_EQ(reboots().lastTime, c.timeoutMs);
    // The restart stopped both watchdogs: no second expiry.
    brixsim_AdvanceTime(10 * c.timeoutMs);
    EXPECT_EQ(reboots().count, 1u);
  }
}

// Steps of 1900 ms stay below both timeouts, while 50 of them make 95 seconds, many times longer
// than either. The idle hour at the end shows that disabling really stops both counts.
TEST_F(Watchdog, NoExpiryWhileRefreshed) {
  ASSERT_EQ(kor_EnableWatchDog(0, 2), 1);
  ASSERT_EQ(kor_EnableWatchDog(1, 3), 1);
  for (int i = 0; i < 50; ++i) {
    brixsim_AdvanceTime(1900);
    kor_RefreshWatchDog(0);
    kor_RefreshWatchDog(1);
  }
  EXPECT_EQ(reboots().count, 0u);
  kor_DisableWatchDog(0);
  kor_DisableWatchDog(1);
  brixsim_AdvanceTime(3600 * 1000);
  EXPECT_EQ(reboots().count, 0u);
}

// Sets up a trigger type, an enabled slot interrupt and a pending interrupt first, so that the
// restart has something to clear.
TEST_F(Watchdog, ExpiryRestartsTheBackplane) {
  kor_SetTriggerType(3, 1);
  kor_EnableSlotInterrupt(3, 1);
  brixsim_RaiseInterrupt(5, 0);
  ASSERT_EQ(kor_EnableWatchDog(0, 1), 1);
  brixsim_AdvanceTime(BRIXSIM_BOARD_WATCHDOG_COUNT_MS);
  ASSERT_EQ(reboots().count, 1u);
  BrixSimBackplaneState backplane{};
  brixsim_GetBackplaneState(&backplane);
  EXPECT_EQ(backplane.enable[1], 0);
  EXPECT_EQ(backplane.mask, 0);
  BrixSimInterruptState interrupts{};
  brixsim_GetInterruptState(&interrupts);
  EXPECT_EQ(interrupts.pending[0], 0);
  EXPECT_EQ(watchdogState().boardRunning, 0);
  // Puts back the trigger type changed at the top, so that it does not carry over to a later test.
  kor_SetTriggerType(3, 0);
}

TEST_F(Watchdog, RealTimeClockExpiresWithoutAdvancing) {
  Describe("[clock]\nreal_time = true\n");
  // Count 0 is accepted here, unlike time 0 on the Super I/O watchdog, which is refused.
  ASSERT_EQ(kor_EnableWatchDog(0, 0), 1);  // count 0: expires at the next millisecond
  const uint64_t start = brixsim_Now();
  // Gives up after 5000 ms on the controller's clock; without a reboot, the check of the cause
  // then fails.
  while (reboots().count == 0 && brixsim_Now() < start + 5000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(reboots().lastCause, static_cast<uint32_t>(BRIXSIM_REBOOT_BOARD_WATCHDOG));
}
