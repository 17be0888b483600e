// The platform serial device on Linux, over the virtual controller's pseudo-terminals: names,
// exclusivity, termios, the one-byte read's time-outs, and port time-outs set by the library.
#include <asm/termbits.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/serial_device.h"
#include "serial_fixture.h"
#include "uart/receive_timeout.h"

namespace {

using SerialDevice = SerialLineTest;

constexpr const char* kName = "COM7:";
constexpr uint32_t kCallerLimitMs = 10000;

TEST_F(SerialDevice, OpensOnlyComNamesAndOnlyOnce) {
  for (const char* name : {"COM7", "COM0:", "COM07:", "COM256:", "LPT1:", "COMx:", "/dev/ptmx"}) {
    EXPECT_EQ(serial_Open(name), KOR_INVALID_HANDLE) << name;
  }
  const KOR_HANDLE port = serial_Open("com7:");
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  EXPECT_EQ(serial_Open(kName), KOR_INVALID_HANDLE) << "exclusive";
  EXPECT_TRUE(serial_Close(port));
  const KOR_HANDLE again = serial_Open(kName);
  EXPECT_NE(again, KOR_INVALID_HANDLE) << "the close released the device";
  serial_Close(again);
}

TEST_F(SerialDevice, EnvironmentNamesOtherNumbersAndFdZeroIsNeverReturned) {
  char path[64];
  ASSERT_EQ(brixsim_SerialPath(kCom, path, sizeof path), 1);
  setenv("BRIX_COM42", path, 1);
  const int savedStdin = dup(0);
  close(0);
  const KOR_HANDLE port = serial_Open("COM42:");
  dup2(savedStdin, 0);
  close(savedStdin);
  unsetenv("BRIX_COM42");
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  EXPECT_NE(port, 0);
  serial_Close(port);
}

TEST_F(SerialDevice, MapsSettingsToTermiosAndKeepsTheWholeRecord) {
  const KOR_HANDLE port = serial_Open(kName);
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  const int fd = static_cast<int>(port);
  termios2 tio{};
  SerialLineSettings settings;
  settings.baudRate = 9600;
  settings.byteSize = 7;
  settings.parity = kParityEven;
  settings.stopBits = kStopBitsTwo;
  ASSERT_TRUE(serial_SetState(port, settings));
  ASSERT_EQ(ioctl(fd, TCGETS2, &tio), 0);
  EXPECT_EQ(tio.c_cflag & CBAUD, static_cast<tcflag_t>(B9600));
  EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
  SerialLineSettings kept;
  ASSERT_TRUE(serial_GetState(port, &kept));
  EXPECT_EQ(kept.byteSize, 7) << "a pty forces 8 data bits; the record keeps 7";
  EXPECT_EQ(kept.parity, kParityEven);
  settings.baudRate = 250000;
  settings.stopBits = kStopBitsOne;
  ASSERT_TRUE(serial_SetState(port, settings));
  ASSERT_EQ(ioctl(fd, TCGETS2, &tio), 0);
  EXPECT_EQ(tio.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
  EXPECT_EQ(tio.c_ospeed, 250000u);
  EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << "raw";
  for (SerialLineSettings bad :
       {SerialLineSettings{0, 8, 0, 0, 0}, SerialLineSettings{9600, 4, 0, 0, 0},
        SerialLineSettings{9600, 8, 5, 0, 0}, SerialLineSettings{9600, 8, 0, 3, 0}}) {
    EXPECT_FALSE(serial_SetState(port, bad));
  }
  ASSERT_TRUE(serial_GetState(port, &kept));
  EXPECT_EQ(kept.baudRate, 250000u) << "refused records change nothing";
  serial_Close(port);
}

TEST_F(SerialDevice, OneByteReadFollowsThePortsReadTimeouts) {
  const KOR_HANDLE port = serial_Open(kName);
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  struct Case {
    SerialTimeouts timeouts;
    double atLeastMs;
    double below;
  };
  uint8_t byte = 0;
  // Time-outs never set: the caller's limit.
  uint64_t start = steadyNs();
  EXPECT_EQ(serial_ReadByte(port, &byte, 60), SerialRead::kNothing);
  EXPECT_GE(msSince(start), 55.0);
  EXPECT_LT(msSince(start), 1000.0);
  const Case cases[] = {
      {{kTimeoutMax, 0, 0, 0, 0}, 0, 50},        // returns at once
      {kSerialDefaultTimeouts, 9, 500},          // once set, the record counts
      {{kTimeoutMax, 0, 120, 0, 0}, 115, 1000},  // waits the constant
      {{kTimeoutMax, kTimeoutMax, 80, 0, 0}, 75, 1000},
      {{0, 20, 60, 0, 0}, 75, 1000},  // multiplier + constant for one byte
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(serial_SetTimeouts(port, c.timeouts));
    start = steadyNs();
    EXPECT_EQ(serial_ReadByte(port, &byte, kCallerLimitMs), SerialRead::kNothing);
    EXPECT_GE(msSince(start), c.atLeastMs);
    EXPECT_LT(msSince(start), c.below);
  }
  // A byte that arrives while the read waits ends the wait.
  ASSERT_TRUE(serial_SetTimeouts(port, {kTimeoutMax, 0, 5000, 0, 0}));
  Script({"x", "!"});
  ASSERT_TRUE(serial_Write(port, "x", 1));
  start = steadyNs();
  ASSERT_EQ(serial_ReadByte(port, &byte, kCallerLimitMs), SerialRead::kByte);
  EXPECT_EQ(byte, '!');
  EXPECT_LT(msSince(start), 2500);
  // A read that does not wait still takes a byte that is already there.
  Script({"y", "?"});
  ASSERT_TRUE(serial_Write(port, "y", 1));
  int waiting = 0;
  for (start = steadyNs(); waiting == 0 && msSince(start) < 2000;) {
    usleep(1000);
    ASSERT_EQ(ioctl(static_cast<int>(port), FIONREAD, &waiting), 0);
  }
  ASSERT_TRUE(serial_SetTimeouts(port, {kTimeoutMax, 0, 0, 0, 0}));
  ASSERT_EQ(serial_ReadByte(port, &byte, kCallerLimitMs), SerialRead::kByte);
  EXPECT_EQ(byte, '?');
  // On a hung-up line the read fails but still waits its time-out.
  ASSERT_EQ(brixsim_SerialHangUp(kCom), 1);
  ASSERT_TRUE(serial_SetTimeouts(port, {kTimeoutMax, 0, 100, 0, 0}));
  for (int i = 0; i < 3; ++i) {
    const uint64_t readStart = steadyNs();
    EXPECT_EQ(serial_ReadByte(port, &byte, kCallerLimitMs), SerialRead::kNothing);
    EXPECT_GE(msSince(readStart), 95.0);
  }
  EXPECT_FALSE(serial_Write(port, "x", 1));
  serial_Close(port);
}

TEST_F(SerialDevice, SetTimeOutTypesChangeTheirFieldsOnly) {
  const KOR_HANDLE port = Open();
  struct Case {
    uint32_t type;
    uint32_t read;
    uint32_t write;
    uint32_t receive;
  };
  const SerialTimeouts initial = kSerialDefaultTimeouts;
  const Case cases[] = {
      {1, initial.readTotalConstant, initial.writeTotalConstant, 500},
      {2, 500, initial.writeTotalConstant, kInitialReceiveTimeoutMs},
      {3, initial.readTotalConstant, 500, kInitialReceiveTimeoutMs},
      {0, 500, 500, 500},
      {7, initial.readTotalConstant, initial.writeTotalConstant, kInitialReceiveTimeoutMs},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(serial_SetTimeouts(port, initial), true);
    receivetimeout_Set(kInitialReceiveTimeoutMs);
    EXPECT_EQ(uart_SetTimeOut(port, 500, c.type), 1) << c.type;
    SerialTimeouts now;
    ASSERT_TRUE(serial_GetTimeouts(port, &now));
    EXPECT_EQ(now.readTotalConstant, c.read) << c.type;
    EXPECT_EQ(now.writeTotalConstant, c.write) << c.type;
    EXPECT_EQ(now.readInterval, initial.readInterval) << c.type;
    EXPECT_EQ(receivetimeout_Get(), c.receive) << c.type;
  }
  // The receive time-out changes even when the port's time-outs cannot be written.
  EXPECT_EQ(uart_SetTimeOut(99999, 300, 0), 0);
  EXPECT_EQ(receivetimeout_Get(), 300u);
}

TEST_F(SerialDevice, BinaryTransferNeedsNoPortRecord) {
  const KOR_HANDLE port = serial_Open(kName);
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  Script({"hi", "yo"});
  uint8_t reply[2] = {};
  EXPECT_EQ(uart_BinSendCmd(port, reinterpret_cast<const uint8_t*>("hi"), 2, reply, 2), 1);
  EXPECT_EQ(reply[0], 'y');
  EXPECT_EQ(reply[1], 'o');
  serial_Close(port);
}

// A terminal the application opened with the system's own call (no port record, not opened by
// the library) works with the binary functions and is closed by uart_Close.
TEST_F(SerialDevice, TerminalOpenedByTheApplicationWorks) {
  char path[128] = "";
  ASSERT_EQ(brixsim_SerialPath(kCom, path, sizeof path), 1);
  const int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios2 raw{};
  ASSERT_EQ(ioctl(fd, TCGETS2, &raw), 0);
  raw.c_iflag = 0;
  raw.c_oflag = 0;
  raw.c_lflag = 0;
  ASSERT_EQ(ioctl(fd, TCSETS2, &raw), 0);
  const KOR_HANDLE port = static_cast<KOR_HANDLE>(fd);
  Script({"ping", "pong"});
  uint8_t reply[4] = {};
  ASSERT_EQ(uart_BinSendCmd(port, reinterpret_cast<const uint8_t*>("ping"), 4, reply, 4), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 4), "pong");
  // The descriptor blocks, yet a silent line ends the receive at its time-out.
  EXPECT_EQ(uart_BinRecv(port, reply, 1), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  EXPECT_EQ(uart_Close(port), 1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
}

// A handle without a port fails every operation, also one with nothing to do (a purge of no
// queue), and what it names is left alone.
TEST_F(SerialDevice, EveryOperationFailsOnAHandleWithoutAPort) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  for (const KOR_HANDLE h : {KOR_HANDLE{4242}, KOR_HANDLE{pipeEnds[1]}, KOR_INVALID_HANDLE}) {
    SCOPED_TRACE(static_cast<int64_t>(h));
    SerialLineSettings settings;
    settings.baudRate = 9600;
    SerialTimeouts timeouts;
    uint8_t byte = 0;
    EXPECT_FALSE(serial_Purge(h, 0));
    EXPECT_FALSE(serial_Purge(h, kPurgeTxClear | kPurgeRxClear));
    EXPECT_FALSE(serial_SetState(h, settings));
    EXPECT_FALSE(serial_GetState(h, &settings));
    EXPECT_FALSE(serial_SetTimeouts(h, timeouts));
    EXPECT_FALSE(serial_GetTimeouts(h, &timeouts));
    EXPECT_FALSE(serial_Write(h, "x", 1));
    EXPECT_EQ(serial_ReadByte(h, &byte, 0), SerialRead::kNoPort);
    EXPECT_FALSE(serial_Close(h));
  }
  EXPECT_EQ(write(pipeEnds[1], "z", 1), 1) << "the pipe is still open";
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// Bytes come one per read in the order they arrived, however many arrived together, and a purge
// of the input drops those that came before it.
TEST_F(SerialDevice, ReadsKeepOrderAndAPurgeDropsWhatCameBefore) {
  const KOR_HANDLE port = serial_Open(kName);
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  std::string block(1000, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(brixsim_SerialInject(kCom, block.data(), block.size()), 1);
  std::string got;
  uint8_t byte = 0;
  while (got.size() < block.size() &&
         serial_ReadByte(port, &byte, kCallerLimitMs) == SerialRead::kByte) {
    got += static_cast<char>(byte);
  }
  EXPECT_EQ(got, block);

  ASSERT_EQ(brixsim_SerialInject(kCom, "old", 3), 1);
  ASSERT_EQ(serial_ReadByte(port, &byte, kCallerLimitMs), SerialRead::kByte);
  EXPECT_EQ(byte, 'o');
  usleep(50000);  // the rest of "old" is there too
  ASSERT_TRUE(serial_Purge(port, kPurgeRxClear));
  ASSERT_EQ(brixsim_SerialInject(kCom, "new", 3), 1);
  ASSERT_EQ(serial_ReadByte(port, &byte, kCallerLimitMs), SerialRead::kByte);
  EXPECT_EQ(byte, 'n');
  serial_Close(port);
}

}  // namespace
