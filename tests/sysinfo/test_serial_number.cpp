// The serial-number reader against the one-wire chip model.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint16_t kPortWatchdog = 0xD80A;

std::string readSerialNumber() {
  char text[17];
  std::fill(std::begin(text), std::end(text), 'x');
  kor_GetSerialNumber(text);
  return std::string(text, strnlen(text, sizeof text));
}

class SerialNumberTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // 0x01 23 45 67 89 AB CD with its CRC 0xE9 (see the one-wire CRC)
    ASSERT_EQ(brixsim_SetSerialNumber("0123456789ABCD"), 1);
  }
};

TEST_F(SerialNumberTest, IdentityIsWrittenInTheOrderReceived) {
  StartLog();
  EXPECT_EQ(readSerialNumber(), "0123456789ABCDE9");
  EXPECT_EQ(brixsim_SerialNumberReads(), 1u);
  // The last write to the board watchdog register puts back the setting the delay units
  // borrowed: 0, since the watchdog is stopped.
  uint8_t lastWatchdogWrite = 0xFF;
  for (const auto& [port, value] : writesOf(Accesses())) {
    if (port == kPortWatchdog) lastWatchdogWrite = value;
  }
  EXPECT_EQ(lastWatchdogWrite, 0);
}

TEST_F(SerialNumberTest, BadCrcIsRetried) {
  ASSERT_EQ(brixsim_SetSerialNumberFault(BRIXSIM_SERIAL_OK, 2), 1);
  kor_SetLastError(0x777);
  EXPECT_EQ(readSerialNumber(), "0123456789ABCDE9");
  EXPECT_EQ(brixsim_SerialNumberReads(), 3u);
  EXPECT_EQ(kor_GetLastError(), 0x777u);  // a read that ends well leaves the last error alone
}

// After 100 failed attempts the text holds the last attempt's digits and the last error says
// that the read failed. A line held low reads as an all-zero identity, which passes the CRC.
TEST_F(SerialNumberTest, FailedReadStoresAnError) {
  struct Case {
    int fault;
    uint32_t badCrcReads;
    const char* text;
    uint32_t readRoms;
  } cases[] = {{BRIXSIM_SERIAL_ABSENT, 0, "FFFFFFFFFFFFFFFF", 0},
               {BRIXSIM_SERIAL_SHORTED, 0, "0000000000000000", 0},
               {BRIXSIM_SERIAL_OK, 1000, "0123456789ABCDE8", 100}};
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(brixsim_SetSerialNumberFault(c.fault, c.badCrcReads), 1);
    EXPECT_EQ(readSerialNumber(), c.text);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UNKNOWN) << c.text;
    EXPECT_EQ(brixsim_SerialNumberReads(), c.readRoms) << c.text;
  }
}

// The command goes out bit 0 first: 0x33 as 1, 1, 0, 0, 1, 1, 0, 0, each slot told apart by how
// long the controller holds the line low.
TEST_F(SerialNumberTest, ReadRomIsSentLeastSignificantBitFirst) {
  StartLog();
  readSerialNumber();
  std::vector<size_t> lowWidths;
  size_t lowSince = 0;
  bool low = false;
  const std::vector<BrixSimAccess> log = Accesses();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].isWrite == 0 || log[i].port != 0xD802) continue;
    const bool nowLow = log[i].value == 0x02;
    if (nowLow && !low) lowSince = i;
    if (!nowLow && low) lowWidths.push_back(i - lowSince);
    low = nowLow;
  }
  ASSERT_GE(lowWidths.size(), 9u);
  std::vector<int> bits;
  for (size_t slot = 1; slot <= 8; ++slot) bits.push_back(lowWidths[slot] < 10 ? 1 : 0);
  EXPECT_EQ(bits, (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0}));
  EXPECT_GT(lowWidths[0], 280u);  // the reset pulse: 2 opening writes and 96 delay units
}

// The delay units borrow the board watchdog register; the read puts back the setting it found.
TEST_F(SerialNumberTest, BoardWatchdogKeepsItsSetting) {
  struct Case {
    bool enable;
    uint32_t count;
    uint8_t boardRegister;
  } cases[] = {{true, 5, 0x85}, {false, 10, 0x0A}, {false, 0, 0x00}};
  for (const Case& c : cases) {
    kor_DisableWatchDog(0);
    ASSERT_EQ(c.enable ? kor_EnableWatchDog(0, c.count) : kor_SetWatchDogTime(0, c.count), 1);
    EXPECT_EQ(readSerialNumber(), "0123456789ABCDE9");
    BrixSimWatchdogState state{};
    brixsim_GetWatchdogState(&state);
    EXPECT_EQ(state.boardRegister, c.boardRegister) << c.count;
    EXPECT_EQ(state.boardRunning, c.enable ? 1 : 0) << c.count;
    EXPECT_EQ(kor_GetWatchDogState(0), c.enable ? 1 : 0) << c.count;
    EXPECT_EQ(kor_GetWatchDogTime(0), c.count);
  }
  kor_DisableWatchDog(0);
}

// Board watchdog calls made while a read runs are neither overwritten by its delay units nor
// undone when it puts the register back: both users of the register take turns.
TEST_F(SerialNumberTest, BoardWatchdogCallsDuringAReadStand) {
  ASSERT_EQ(brixsim_SetSerialNumberFault(BRIXSIM_SERIAL_OK, 20), 1);
  std::atomic<bool> done{false};
  std::string text;
  std::thread reader([&] {
    text = readSerialNumber();
    done = true;
  });
  uint32_t count = 0;
  int wrongTimes = 0;
  while (!done) {
    count = count % 63 + 1;
    kor_EnableWatchDog(0, count);
    if (kor_GetWatchDogTime(0) != count) ++wrongTimes;
  }
  reader.join();
  EXPECT_EQ(text, "0123456789ABCDE9");
  EXPECT_EQ(wrongTimes, 0);
  BrixSimWatchdogState state{};
  brixsim_GetWatchdogState(&state);
  EXPECT_EQ(state.boardRegister, 0x80 | count);
  kor_DisableWatchDog(0);
}

TEST_F(SerialNumberTest, ConcurrentReadsAllSucceed) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = readSerialNumber(); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, "0123456789ABCDE9");
  EXPECT_EQ(brixsim_SerialNumberReads(), 4u);
}

}  // namespace
