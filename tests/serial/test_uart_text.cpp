// Text transfer over a virtual line: framing, checksums, terminators, time-outs between bytes,
// and replies that do not fit or never end.
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "serial_fixture.h"

namespace {

using UartText = SerialLineTest;

TEST_F(UartText, FramesCommandsWithChecksumAndTerminator) {
  struct Case {
    int32_t checksum;
    const char* terminator;
    const char* wire;
  };
  const Case cases[] = {
      {0, "\r", "abc\r"}, {1, "\r", "abc26\r"},    {0, "\r\n", "abc\r\n"},
      {0, "", "abc"},     {-1, "END", "abc26END"},
  };
  const KOR_HANDLE port = Open();
  for (const Case& c : cases) {
    brixsim_SerialClearReceived(kCom);
    uart_EnableCheckSum(port, c.checksum);
    uart_SetTerminator(port, c.terminator);
    ASSERT_EQ(uart_Send(port, "abc"), 1);
    EXPECT_EQ(Received(std::strlen(c.wire)), c.wire);
  }
  brixsim_SerialClearReceived(kCom);
  ASSERT_EQ(uart_Write(port, "abc"), 1);  // as it stands, whatever the framing
  EXPECT_EQ(Received(3), "abc");
}

TEST_F(UartText, JudgesReplyChecksumsOnlyInUpperCase) {
  struct Case {
    const char* wire;
    int32_t result;
    const char* read;  // uart_Read
    const char* recv;  // uart_Recv
    uint32_t error;
  };
  const Case cases[] = {
      {"abc26\r", 1, "abc26", "abc", 0},
      {"zzF4\r", 1, "zzF4", "zz", 0},
      {"zzf4\r", 0, "", "", KOR_ERR_UART_CHECKSUM},
      {"abc27\r", 0, "", "", KOR_ERR_UART_CHECKSUM},
      {"00\r", 1, "00", "00", 0},  // empty body: nothing is cut
      {"a\r", 0, "", "", KOR_ERR_UART_CHECKSUM},
      {"\r", 0, "", "", KOR_ERR_UART_CHECKSUM},
  };
  const KOR_HANDLE port = Open();
  uart_EnableCheckSum(port, 1);
  for (const Case& c : cases) {
    for (auto receive : {uart_Read, uart_Recv}) {
      char reply[kReplySize] = "untouched";
      brixsim_SerialInject(kCom, c.wire, std::strlen(c.wire));
      kor_SetLastError(0x1234);
      EXPECT_EQ(receive(port, reply), c.result) << c.wire;
      EXPECT_STREQ(reply, receive == uart_Read ? c.read : c.recv) << c.wire;
      EXPECT_EQ(kor_GetLastError(), c.error) << c.wire;
    }
  }
}

TEST_F(UartText, ReplyEndsAtTheFirstTerminatorCharacter) {
  const KOR_HANDLE port = Open();
  char reply[kReplySize];
  // CR LF: the reply ends at CR; the LF waits in the input until the next exchange purges it.
  uart_SetTerminator(port, "\r\n");
  Script({"one\r\n", "ok\r\n"});
  Script({"two\r\n", "fine\r\n"});
  ASSERT_EQ(uart_SendCmd(port, "one", reply), 1);
  EXPECT_STREQ(reply, "ok");
  ASSERT_EQ(uart_SendCmd(port, "two", reply), 1);
  EXPECT_STREQ(reply, "fine");
  // Empty terminator: the reply ends at the first zero byte.
  uart_SetTerminator(port, "");
  Script({"three", std::string("hi\0more", 7)});
  ASSERT_EQ(uart_SendCmd(port, "three", reply), 1);
  EXPECT_STREQ(reply, "hi");
}

TEST_F(UartText, TimeOutBoundsTheSilenceNotTheReply) {
  const KOR_HANDLE port = Open();
  char reply[kReplySize] = "old";
  // No reply: time-out after the receive time-out, empty reply.
  uint64_t start = steadyNs();
  EXPECT_EQ(uart_SendCmd(port, "nobody", reply), 0);
  EXPECT_GE(msSince(start), 200.0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  EXPECT_STREQ(reply, "");
  // Bytes 60 ms apart, 480 ms in all: read in full.
  Script({"slow\r", "12345678\r", 0, 60});
  start = steadyNs();
  EXPECT_EQ(uart_SendCmd(port, "slow", reply), 1);
  EXPECT_GE(msSince(start), 400.0);
  EXPECT_STREQ(reply, "12345678");
  // With a receive time-out of 30 ms the same gaps end the receive, and what came is lost.
  uart_SetTimeOut(port, 30, 1);
  EXPECT_EQ(uart_SendCmd(port, "slow", reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  EXPECT_STREQ(reply, "");
}

// With the port's read time-out equal to the receive time-out (uart_SetTimeOut type 0), one
// empty read already covers the whole silence: the receive ends there instead of starting a
// second full read. Text and binary receives share the silence clock.
TEST_F(UartText, SilentReceiveEndsAtItsTimeOutWhenThePortWaitsAsLong) {
  constexpr uint32_t kTimeoutMs = 300;
  const KOR_HANDLE port = Open();
  ASSERT_EQ(uart_SetTimeOut(port, kTimeoutMs, 0), 1);
  char reply[kReplySize];
  uint8_t block[4];
  const std::function<int32_t()> receives[] = {
      [&] { return uart_Read(port, reply); },
      [&] { return uart_BinRecv(port, block, sizeof block); },
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& receive : receives) {
      const uint64_t start = steadyNs();
      EXPECT_EQ(receive(), 0);
      const double elapsed = msSince(start);
      EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
      EXPECT_GE(elapsed, kTimeoutMs);
      // A second full read would end at twice the time-out or later; a loaded machine may add
      // a little to one read.
      EXPECT_LT(elapsed, kTimeoutMs * 2.0);
    }
  }
}

TEST_F(UartText, LateAndPartialRepliesAndHangUps) {
  const KOR_HANDLE port = Open();
  char reply[kReplySize];
  Script({"late\r", "here\r", 150});
  EXPECT_EQ(uart_SendCmd(port, "late", reply), 1);
  EXPECT_STREQ(reply, "here");
  Script({"part\r", "hal"});
  EXPECT_EQ(uart_SendCmd(port, "part", reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  // A hung-up line fails every read; the receive still ends by its time-out.
  Script({"bye\r", "ha", 0, 0, 1, true});
  const uint64_t start = steadyNs();
  EXPECT_EQ(uart_SendCmd(port, "bye", reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  EXPECT_GE(msSince(start), 200.0);
#ifndef _WIN32  // under Wine the line bridge keeps a hung-up line's far end open: writes still go
  EXPECT_EQ(uart_Send(port, "again"), 0);
#endif
}

TEST_F(UartText, RepliesThatDoNotFitAreRefusedWithoutOverrun) {
  const KOR_HANDLE port = Open();
  // Exported form: 1023 characters fit, 1024 do not; nothing is written past the room.
  struct Guarded {
    char reply[kReplySize];
    char guard[64];
  } buffer;
  std::memset(&buffer, 'G', sizeof buffer);
  Script({"fits\r", std::string(1023, 'f') + "\r"});
  Script({"flood\r", std::string(5000, 'x')});
  ASSERT_EQ(uart_SendCmd(port, "fits", buffer.reply), 1);
  EXPECT_EQ(std::strlen(buffer.reply), 1023u);
  EXPECT_EQ(uart_SendCmd(port, "flood", buffer.reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_RESPONSE);
  EXPECT_STREQ(buffer.reply, "");
  EXPECT_EQ(std::string(buffer.guard, sizeof buffer.guard), std::string(64, 'G'));
}

TEST_F(UartText, AHugeFloodEndsTheExchangeAndLaterExchangesRecover) {
  const KOR_HANDLE port = Open();
  char reply[kReplySize];
  Script({"dump\r", std::string(64 * 1024, 'y'), 0, 0, 4});
  EXPECT_EQ(uart_SendCmd(port, "dump", reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_RESPONSE);
  // Each exchange discards what is pending; flood bytes still in flight may spoil a reply, but
  // once the flood is over the reply comes through clean.
  Script({"next\r", "clean\r"});
  bool answered = false;
  for (int attempt = 0; attempt < 200 && !answered; ++attempt) {
    answered = uart_SendCmd(port, "next", reply) == 1 && std::strcmp(reply, "clean") == 0;
  }
  EXPECT_TRUE(answered);
  EXPECT_STREQ(reply, "clean");
}

TEST_F(UartText, CommandsLongerThanTheSendBufferAreNotSent) {
  const KOR_HANDLE port = Open();
  const std::string fits(2046, 'c');  // + CR = 2047 characters
  ASSERT_EQ(uart_Send(port, fits.c_str()), 1);
  EXPECT_EQ(Received(2047).size(), 2047u);
  brixsim_SerialClearReceived(kCom);
  EXPECT_EQ(uart_Send(port, (fits + "c").c_str()), 0);
  uart_EnableCheckSum(port, 1);
  EXPECT_EQ(uart_Send(port, std::string(2045, 'c').c_str()), 0);
  char reply[kReplySize];
  EXPECT_EQ(uart_SendCmd(port, std::string(5000, 'c').c_str(), reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  ASSERT_EQ(uart_Send(port, "x"), 1);
  EXPECT_EQ(Received(4), "x78\r") << "nothing of the refused commands went out";
}

TEST_F(UartText, HandlesWithoutAPortRecordAreRefused) {
  char reply[kReplySize] = "old";
  const KOR_HANDLE unknown = reinterpret_cast<KOR_HANDLE>(intptr_t{4321});
  EXPECT_EQ(uart_Send(unknown, "a"), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_OPEN);
  for (auto receive : {uart_Read, uart_Recv}) {
    kor_ClearLastError();
    EXPECT_EQ(receive(unknown, reply), 0);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_OPEN);
    EXPECT_STREQ(reply, "");
  }
  EXPECT_EQ(uart_SendCmd(unknown, "a", reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_OPEN);
  EXPECT_EQ(uart_Write(unknown, "a"), 0);
}

// Exchanges on two lines from two threads while a third thread opens and closes ports.
TEST_F(UartText, PortsWorkSideBySideAcrossThreads) {
  AddLine(11);
  AddLine(12);
  Script({"q\r", "a7\r"}, kCom);
  Script({"q\r", "a11\r"}, 11);
  const KOR_HANDLE first = Open("COM7");
  const KOR_HANDLE second = Open("COM11");
  std::atomic<int> failures{0};
  auto exchange = [&](KOR_HANDLE port, const char* expected) {
    char reply[kReplySize];
    for (int i = 0; i < 100; ++i) {
      if (uart_SendCmd(port, "q", reply) != 1 || std::strcmp(reply, expected) != 0) ++failures;
    }
  };
  std::thread a(exchange, first, "a7");
  std::thread b(exchange, second, "a11");
  std::thread churn([&] {
    for (int i = 0; i < 50; ++i) {
      const KOR_HANDLE port = uart_Open("COM12");
      if (port == KOR_INVALID_HANDLE || uart_EnableCheckSum(port, 0) != 1) ++failures;
      uart_Close(port);
    }
  });
  a.join();
  b.join();
  churn.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
