// The per-thread last error and the message table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"

// Checks the last error that each thread holds for itself, and the lookup that copies a code's
// message into the caller's buffer. The first test runs on a new thread, because the test thread
// may still hold a code from an earlier test. Tests of how much the lookup writes fill the buffer
// with a pattern byte beforehand, so a stray write shows up as a changed byte.
TEST(LastError, FreshThreadReadsZeroAndKeepsWhatItSets) {
  std::thread([] {
    EXPECT_EQ(kor_GetLastError(), 0u);
    kor_SetLastError(KOR_ERR_UART_READ_TIMEOUT);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
    kor_SetLastError(KOR_ERR_UNKNOWN_MODULE);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UNKNOWN_MODULE);
  }).join();
}

TEST(LastError, ClearForgetsTheEntryAndIsHarmlessWithoutOne) {
  kor_ClearLastError();
  // After the first clear there is surely no entry left, so this one covers the case without one.
  kor_ClearLastError();
  EXPECT_EQ(kor_GetLastError(), 0u);
  kor_SetLastError(KOR_ERR_MEMORY_TYPE);
  kor_ClearLastError();
  EXPECT_EQ(kor_GetLastError(), 0u);
}

TEST(LastError, AnyValueIsStoredUnchanged) {
  for (uint32_t code : {7u, 0xFFFFFFFFu, 0u, KOR_ERR_IO_INPUT_CHANNEL_RANGE}) {
    kor_SetLastError(code);
    EXPECT_EQ(kor_GetLastError(), code);
  }
}

TEST(LastError, ThreadsNeverSeeEachOthersCodes) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      for (int round = 0; round < kRounds; ++round) {
        // Rounds stay below 0x100000, so no two threads ever store the same code: thread 1 in
        // round 5 uses 0x200005. A code leaking across threads therefore always counts as a
        // mismatch.
        const uint32_t code = 0x100000u * (t + 1) + round;
        kor_SetLastError(code);
        // Each thread touches only its own element, so no lock is needed; the totals are read
        // after the joins.
        if (kor_GetLastError() != code) ++mismatches[t];
        // Clearing after the comparison makes the next round store into a cleared entry while
        // other threads are busy.
        if (round % 97 == 0) kor_ClearLastError();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(ErrorMessage, KnownCodesGiveTheirExactText) {
  struct Case {
    uint32_t code;
    const char* text;
  };
  // Compared character for character, spelling included, so any rewording of these messages fails
  // here.
  const Case cases[] = {
      {KOR_ERR_UART_READ_TIMEOUT, "Uart read timeout!"},
      {KOR_ERR_UNKNOWN, "Unknow Error!"},
      {KOR_ERR_UART_OPEN, "Uart open filed!"},
      {KOR_ERR_IO_INTERRUPT_MODE, "BR-5000 unsupport the interrupt mode!"},
      {KOR_ERR_WDT_NOT_EXISTS, "The wdt doesn't exist!"},
  };
  for (const Case& c : cases) {
    char text[64] = "";
    kor_GetErrorMessage(c.code, text);
    EXPECT_STREQ(text, c.text) << std::hex << c.code;
  }
}

TEST(ErrorMessage, EveryListedCodeHasAMessageThatFitsFortyFourBytes) {
  const uint32_t codes[] = {1,       0x10001, 0x10002, 0x10003, 0x10004, 0x11001, 0x11002,
                            0x11003, 0x12001, 0x12002, 0x12003, 0x13001, 0x14001, 0x14002,
                            0x14003, 0x14004, 0x14005, 0x14006, 0x15001, 0x15002, 0x15003,
                            0x15004, 0x15005, 0x15006, 0x15007, 0x15008};
  for (uint32_t code : codes) {
    char text[64];
    // With a nonzero fill, the first zero byte must come from the call. An untouched buffer gives
    // length 64 and fails the upper bound.
    std::memset(text, 0x7E, sizeof text);
    kor_GetErrorMessage(code, text);
    const size_t length = strnlen(text, sizeof text);
    EXPECT_GT(length, 0u) << std::hex << code;
    EXPECT_LT(length, 44u) << std::hex << code;
    // Bytes after the terminator must keep the fill: the message is not padded.
    for (size_t i = length + 1; i < sizeof text; ++i) ASSERT_EQ(text[i], 0x7E) << std::hex << code;
  }
}

TEST(ErrorMessage, LongestMessageWritesExactlyFortyFourBytes) {
  char text[64];
  std::memset(text, 0x7E, sizeof text);
  kor_GetErrorMessage(KOR_ERR_IO_NOT_SUPPORTED, text);
  // 43 characters and the zero byte make 44, the least buffer size that holds every listed
  // message.
  EXPECT_EQ(text[43], '\0');
  EXPECT_EQ(text[44], 0x7E);
}

TEST(ErrorMessage, UnknownCodesLeaveTheBufferAndLastErrorAlone) {
  kor_SetLastError(KOR_ERR_SRAM_ADDRESS);
  // Values just outside the listed ranges: 0x14000 lies one below 0x14001, and 0x15009 one above
  // 0x15008.
  for (uint32_t code : {0u, 0x10000u, 0x15009u, 0x14000u}) {
    char text[64];
    std::memset(text, 0x5A, sizeof text);
    kor_GetErrorMessage(code, text);
    for (char c : text) ASSERT_EQ(c, 0x5A) << std::hex << code;
  }
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_SRAM_ADDRESS);
  kor_GetErrorMessage(KOR_ERR_UART_OPEN, nullptr);  // no buffer: nothing to write, no crash
}
