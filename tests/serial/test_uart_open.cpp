// Opening ports from configuration strings over virtual lines: the settings the line sees, the
// failures, the port table and the per-port framing settings.
#include <string>

#include "serial_fixture.h"

namespace {

using UartOpen = SerialLineTest;

// Fields come as baud rate, parity, data bits, stop bits, while the expected values put data bits
// before parity. Parity N, O, E, M, S reads back as 0 to 4, and stop bits 1, 1.5, 2 as 0, 1, 2.
// Empty fields are skipped: "COM7,,,19200,,O,,6" gives 19200, odd, 6 data bits, and the absent
// stop bits stay at 0.
TEST_F(UartOpen, AppliesTheSettingsOfTheString) {
  struct Case {
    const char* config;
    BrixSimLineSettings expected;
  };
  const Case cases[] = {
      {"COM7", {115200, 8, 0, 0}},
      {"COM7:,9600,E,7,2", {9600, 7, 2, 2}},
      {"COM7,250000,M,8,1.5", {250000, 8, 3, 1}},  // a rate termios has no code for
      {"COM7,300,S,5,1", {300, 5, 4, 0}},
      {"COM7,,,19200,,O,,6", {19200, 6, 1, 0}},
  };
  for (const Case& c : cases) {
    const KOR_HANDLE port = uart_OpenEx(c.config);
    ASSERT_NE(port, KOR_INVALID_HANDLE) << c.config;
    const BrixSimLineSettings applied = Applied();
    EXPECT_EQ(applied.baudRate, c.expected.baudRate) << c.config;
    EXPECT_EQ(applied.dataBits, c.expected.dataBits) << c.config;
    EXPECT_EQ(applied.parity, c.expected.parity) << c.config;
    EXPECT_EQ(applied.stopBits, c.expected.stopBits) << c.config;
    // COM7 must be free again before the next case, since a port in use cannot be opened twice.
    EXPECT_EQ(uart_Close(port), 1);
  }
}

TEST_F(UartOpen, NullStringsOpenComOneAtTheDefaults) {
  AddLine(1);
  for (auto open : {uart_Open, uart_OpenEx}) {
    const KOR_HANDLE port = open(nullptr);
    ASSERT_NE(port, KOR_INVALID_HANDLE);
    uint32_t records = 0;
    const BrixSimLineSettings applied = Applied(&records, 1);
    // At least one record shows that the open really set the line, even though the values are the
    // defaults.
    EXPECT_GE(records, 1u);
    EXPECT_EQ(applied.baudRate, 115200u);
    EXPECT_EQ(applied.dataBits, 8);
    EXPECT_EQ(applied.parity, 0);
    EXPECT_EQ(applied.stopBits, 0);
    uart_Close(port);
  }
}

// The empty field is skipped, so N moves into the baud rate, 8 into the parity and 1 into the data
// bits.
TEST_F(UartOpen, SettingsTheLineCannotTakeLeaveItAsItWas) {
  // Baud rate "N" (0) and data bits "1": the port opens, its settings stay unchanged.
  const KOR_HANDLE port = Open("COM7,,N,8,1");
  // Starts at a value other than 0, so the check below passes only if the count was really
  // written.
  uint32_t records = 99;
  Applied(&records);
  EXPECT_EQ(records, 0u);
  Script({"ping\r", "pong\r"});
  char reply[kReplySize];
  EXPECT_EQ(uart_SendCmd(port, "ping", reply), 1);
}

TEST_F(UartOpen, FailsForNamesThatAreNoPortAndForPortsInUse) {
  // Holds COM7 open, which makes the plain "COM7" below a port in use.
  Open();
  const std::string tooLong = std::string(kConfig) + "," + std::string(50, 'x');
  for (const std::string& config :
       {std::string("COM7"), std::string("COM200"), std::string("/dev/ptmx"), std::string("COM07"),
        std::string("LPT1"), tooLong}) {
    kor_ClearLastError();
    EXPECT_EQ(uart_Open(config.c_str()), KOR_INVALID_HANDLE) << config;
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_OPEN) << config;
  }
}

TEST_F(UartOpen, PortTableKeepsRecordsInOrderThroughRemovals) {
  AddLine(11);
  AddLine(12);
  const KOR_HANDLE oldest = uart_Open("COM7");
  const KOR_HANDLE middle = uart_Open("COM11");
  const KOR_HANDLE newest = uart_Open("COM12");
  ASSERT_NE(newest, KOR_INVALID_HANDLE);
  EXPECT_EQ(uart_Close(newest), 1);  // tail
  EXPECT_EQ(uart_Close(oldest), 1);  // head
  // The result tells whether the handle still has a record: 1 if found, 0 if not. The closed
  // handles are tried before the next open, which may hand out the same number again.
  EXPECT_EQ(uart_EnableCheckSum(middle, 1), 1);
  EXPECT_EQ(uart_EnableCheckSum(oldest, 1), 0);
  EXPECT_EQ(uart_SetTerminator(newest, "\n"), 0);
  const KOR_HANDLE again = Open("COM12");
  EXPECT_EQ(uart_SetTerminator(again, "\n"), 1);
  const KOR_HANDLE third = Open("COM7");
  EXPECT_EQ(uart_Close(again), 1);  // middle of three
  // This port was the first one taken through Open() here, so its entry is at the front; it goes
  // because the port is already closed.
  opened_.erase(opened_.begin());
  EXPECT_EQ(uart_EnableCheckSum(middle, 1), 1);
  EXPECT_EQ(uart_EnableCheckSum(third, 1), 1);
  EXPECT_EQ(uart_EnableCheckSum(again, 1), 0);
  EXPECT_EQ(uart_Close(middle), 1);
  // Unknown handles: result 0, no error code.
  kor_ClearLastError();
  EXPECT_EQ(uart_SetTerminator(reinterpret_cast<KOR_HANDLE>(intptr_t{12345}), "x"), 0);
  EXPECT_EQ(uart_EnableCheckSum(reinterpret_cast<KOR_HANDLE>(intptr_t{12345}), 1), 0);
  EXPECT_EQ(kor_GetLastError(), 0u);
  EXPECT_EQ(uart_Close(reinterpret_cast<KOR_HANDLE>(intptr_t{12345})), 0);
}

TEST_F(UartOpen, ReopenedPortStartsWithFreshFraming) {
  KOR_HANDLE port = uart_Open(kConfig);
  ASSERT_EQ(uart_EnableCheckSum(port, 5), 1);
  ASSERT_EQ(uart_SetTerminator(port, "\n"), 1);
  ASSERT_EQ(uart_Send(port, "abc"), 1);
  // The checksum is the low byte of the character sum in hex: 97 + 98 + 99 = 294 = 0x126, hence
  // "26".
  EXPECT_EQ(Received(6), "abc26\n");  // flag 5 counts as on
  uart_Close(port);
  // Drops the first frame, so that the next comparison sees only what the reopened port sends.
  brixsim_SerialClearReceived(kCom);
  port = Open();
  ASSERT_EQ(uart_Send(port, "abc"), 1);
  EXPECT_EQ(Received(4), "abc\r");
}

TEST_F(UartOpen, ALongTerminatorIsCutAt255Characters) {
  const KOR_HANDLE port = Open();
  const std::string terminator(300, '#');
  ASSERT_EQ(uart_SetTerminator(port, terminator.c_str()), 1);
  ASSERT_EQ(uart_Send(port, "a"), 1);
  EXPECT_EQ(Received(256), "a" + std::string(255, '#'));
}

TEST_F(UartOpen, PeerRefusesBytesSentWithOtherSettings) {
  // 9600 baud, 7 data bits, even parity, 1 stop bit: what "9600,E,7,1" sets.
  const BrixSimLineSettings own{9600, 7, 2, 0};
  ASSERT_EQ(brixsim_SerialExpectSettings(kCom, &own), 1);
  Script({"hi\r", "yes\r"});
  char reply[kReplySize];
  KOR_HANDLE port = uart_Open("COM7,9600,N,8,1");
  EXPECT_EQ(uart_SendCmd(port, "hi", reply), 0);
  // The mismatch shows up as silence, not as a failed open: the peer gives no answer and the
  // receive times out.
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  uart_Close(port);
  port = Open("COM7,9600,E,7,1");
  EXPECT_EQ(uart_SendCmd(port, "hi", reply), 1);
  EXPECT_STREQ(reply, "yes");
}

}  // namespace
