// Binary transfer over a virtual line: blocks with any byte values, counted receives, bursts,
// short replies and the send-buffer limit.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "serial_fixture.h"

namespace {

using UartBinary = SerialLineTest;

// The pointer borrows the string's memory; a temporary made from a literal lives until the end of
// the full call expression, which is long enough here.
const uint8_t* bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

TEST_F(UartBinary, MovesBlocksWithEveryByteValue) {
  const KOR_HANDLE port = Open();
  // The explicit length keeps the zero byte; without it the string would end after \x01. The
  // carriage returns inside the answer check that no terminator ends a binary receive.
  const std::string request("\x01\x00\r\xff", 4);
  const std::string answer("\x00\r\x00\x80\r", 5);
  Script({request, answer});
  uint8_t reply[5] = {};
  // A non-zero start value shows that success resets the last error.
  kor_SetLastError(0x1234);
  ASSERT_EQ(uart_BinSendCmd(port, bytes(request), 4, reply, 5), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 5), answer);
  EXPECT_EQ(kor_GetLastError(), 0u);
  EXPECT_EQ(Received(4), request);
}

TEST_F(UartBinary, ZeroBytesReceiveAtOnce) {
  const KOR_HANDLE port = Open();
  kor_SetLastError(0x1234);
  EXPECT_EQ(uart_BinRecv(port, nullptr, 0), 1);
  EXPECT_EQ(kor_GetLastError(), 0u);
  EXPECT_EQ(uart_BinSendCmd(port, bytes("go"), 2, nullptr, 0), 1);
  EXPECT_EQ(Received(2), "go");
}

TEST_F(UartBinary, BurstsWithAShortGapFillTheBlockInOrder) {
  const KOR_HANDLE port = Open();
  Script({"ask", "01234"});
  std::thread second([] {
    // The second burst follows the first by a gap, counted from the command's arrival.
    brixsim_SerialWaitReceived(kCom, 3, 2000);
    // 100 ms stays below the 200 ms receive time-out, so the pause does not end the receive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    brixsim_SerialInject(kCom, "56789", 5);
  });
  uint8_t reply[10] = {};
  // EXPECT rather than ASSERT: returning before the join would destroy a joinable thread and end
  // the program.
  EXPECT_EQ(uart_BinSendCmd(port, bytes("ask"), 3, reply, 10), 1);
  second.join();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 10), "0123456789");
}

TEST_F(UartBinary, AShortReplyTimesOutAndKeepsWhatCame) {
  const KOR_HANDLE port = Open();
  Script({"ask", "abcd"});
  uint8_t reply[10];
  // The filler shows which bytes were written: four arrive, six dashes stay.
  std::memset(reply, '-', sizeof reply);
  const uint64_t start = steadyNs();
  EXPECT_EQ(uart_BinSendCmd(port, bytes("ask"), 3, reply, 10), 0);
  EXPECT_GE(msSince(start), 200.0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 10), "abcd------");
}

TEST_F(UartBinary, SendDiscardsInputThatCameBefore) {
  const KOR_HANDLE port = Open();
  brixsim_SerialInject(kCom, "stale", 5);
  uint8_t probe = 0;
  // This takes only the "s"; "tale" is left for the send to discard, or the reply would begin with
  // "tal".
  ASSERT_EQ(uart_BinRecv(port, &probe, 1), 1);  // the stale bytes have arrived
  Script({"ask", "new"});
  uint8_t reply[3] = {};
  ASSERT_EQ(uart_BinSendCmd(port, bytes("ask"), 3, reply, 3), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 3), "new");
}

TEST_F(UartBinary, BlocksLongerThanTheSendBufferAreNotSent) {
  const KOR_HANDLE port = Open();
  const std::vector<uint8_t> block(2049, 0x55);
  // The limit is inclusive: 2049 bytes are refused, 2048 go out.
  EXPECT_EQ(uart_BinSend(port, block.data(), 2049), 0);
  EXPECT_EQ(uart_BinSend(port, block.data(), 2048), 1);
  EXPECT_EQ(Received(2048), std::string(2048, '\x55'));
}

}  // namespace
