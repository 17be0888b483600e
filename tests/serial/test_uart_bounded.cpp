// The bounded exchange that other subsystems use: replies never pass the room they are given.
#include <cstring>
#include <string>

#include "serial_fixture.h"
#include "uart/uart_internal.h"

namespace {

using UartBounded = SerialLineTest;

TEST_F(UartBounded, RepliesMustFitTheRoom) {
  const KOR_HANDLE port = Open();
  char small[8];
  Script({"seven\r", "1234567\r"});
  Script({"eight\r", "12345678\r"});
  EXPECT_EQ(uart_SendCmdBounded(port, "seven", small, sizeof small), 1);
  EXPECT_STREQ(small, "1234567");
  EXPECT_EQ(uart_SendCmdBounded(port, "eight", small, sizeof small), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_RESPONSE);
  EXPECT_STREQ(small, "");
}

TEST_F(UartBounded, AReplyThatNeverEndsEndsTheExchange) {
  const KOR_HANDLE port = Open();
  char reply[16];
  // Bytes keep coming, 5 ms apart, with no terminator (for far longer than the test runs).
  Script({"talk\r", "chatter ", 0, 5, 1000});
  EXPECT_EQ(uart_SendCmdBounded(port, "talk", reply, sizeof reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_RESPONSE);
  EXPECT_STREQ(reply, "");
}

TEST_F(UartBounded, NoRoomFailsWithoutReading) {
  const KOR_HANDLE port = Open();
  char reply[4] = "old";
  EXPECT_EQ(uart_SendCmdBounded(port, "x", reply, 0), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_RESPONSE);
  EXPECT_STREQ(reply, "old");
  EXPECT_EQ(uart_ReadBounded(port, nullptr, 10), 0);
  EXPECT_EQ(uart_RecvBounded(port, reply, 1), 0);  // room for the zero byte only
}

}  // namespace
