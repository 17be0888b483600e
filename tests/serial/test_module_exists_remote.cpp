// Presence of a remote module: the "$aaM" query on a serial line.
#include <string>

#include "serial_fixture.h"

namespace {

using RemoteModuleExists = SerialLineTest;

TEST_F(RemoteModuleExists, AsksTheModuleAtItsAddress) {
  const KOR_HANDLE port = Open();
  Script({"$01M\r", "!01ANY\r"});
  // 4097 is 4096 + 1 and asks the same module as plain 1, so two five-byte queries make the ten
  // bytes expected below.
  EXPECT_EQ(kor_ModuleExists(port, 4097), 1);
  EXPECT_EQ(kor_ModuleExists(port, 1), 1);
  EXPECT_EQ(Received(10), "$01M\r$01M\r");
  // Without this the ten earlier bytes would already satisfy the wait for five.
  brixsim_SerialClearReceived(kCom);
  EXPECT_EQ(kor_ModuleExists(port, 26), 0);  // nobody answers at 1A
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  EXPECT_EQ(Received(5), "$1AM\r");
}

TEST_F(RemoteModuleExists, ChecksumAndOverLongRepliesCountAsAbsent) {
  const KOR_HANDLE port = Open();
  uart_EnableCheckSum(port, 1);
  Script({"$02M", "!02BAD\r"});
  EXPECT_EQ(kor_ModuleExists(port, 2), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_CHECKSUM);
  uart_EnableCheckSum(port, 0);
  Script({"$03M\r", std::string(40, 'x') + "\r"});
  EXPECT_EQ(kor_ModuleExists(port, 3), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_RESPONSE);
}

TEST_F(RemoteModuleExists, AddressesBeyondTwoDigitsSendNothing) {
  const KOR_HANDLE port = Open();
  // 256 is 100 in hexadecimal, one digit too many for the query.
  EXPECT_EQ(kor_ModuleExists(port, 4096 + 256), 0);
  EXPECT_EQ(kor_ModuleExists(port, -5), 0);
  // A marker: anything the two refused calls had sent would stand before "end" in the received
  // bytes.
  EXPECT_EQ(uart_Write(port, "end"), 1);
  EXPECT_EQ(Received(3), "end");
}

}  // namespace
