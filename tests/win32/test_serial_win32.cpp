// The Win32 serial device end to end: "COM<n>:" opens the system's COM device (through a
// pseudo-terminal pair under Wine), the records reach the driver (read back with the Win32 calls
// themselves), and bytes, purges and read time-outs behave as the platform layer promises.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "hw/port_bus.h"
#include "platform/serial_device.h"
#include "serial_fixture.h"

namespace {

constexpr uint32_t kCallerLimitMs = 60;

class SerialWin32 : public SerialLineTest {
 protected:
  void SetUp() override {
    if (std::getenv("BRIX_SIM_LINE_BRIDGE") == nullptr) {
      GTEST_SKIP() << "needs the line bridge of scripts/test-win32.sh";
    }
    // Attaches the virtual controller as the library does at load (a program that links the
    // objects statically may leave out the code that does it), so its lines register their names.
    portbus_Backend();
    SerialLineTest::SetUp();
  }
  static HANDLE Device(KOR_HANDLE port) { return static_cast<HANDLE>(port); }
};

TEST_F(SerialWin32, OpensEveryComNumberByItsDevicePathAndOnlyOnce) {
  AddLine(12);  // numbers from 10 up open only as \\.\COM<n> on desktop Windows
  for (const char* name : {"COM7:", "com12:"}) {
    const KOR_HANDLE port = serial_Open(name);
    ASSERT_NE(port, KOR_INVALID_HANDLE) << name;
    EXPECT_EQ(serial_Open(name), KOR_INVALID_HANDLE) << name << " opened twice";
    EXPECT_TRUE(serial_Close(port));
    const KOR_HANDLE again = serial_Open(name);
    EXPECT_NE(again, KOR_INVALID_HANDLE) << name << " after its close";
    serial_Close(again);
  }
  for (const char* name : {"COM7", "\\\\.\\COM7", "COM07:", "COM0:", "COM256:", "LPT1:", "NUL"}) {
    EXPECT_EQ(serial_Open(name), KOR_INVALID_HANDLE) << name;
  }
}

TEST_F(SerialWin32, SettingsReachTheDriverAndTheWholeRecordIsKept) {
  const KOR_HANDLE port = serial_Open("COM7:");
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  DCB before{};
  before.DCBlength = sizeof before;
  ASSERT_TRUE(GetCommState(Device(port), &before));

  SerialLineSettings settings;
  settings.baudRate = 9600;
  settings.byteSize = 7;
  settings.parity = kParityEven;
  settings.stopBits = kStopBitsTwo;
  ASSERT_TRUE(serial_SetState(port, settings));
  DCB applied{};
  applied.DCBlength = sizeof applied;
  ASSERT_TRUE(GetCommState(Device(port), &applied));
  // A pseudo-terminal keeps the speed and the stop bits, never data bits or parity.
  EXPECT_EQ(applied.BaudRate, 9600u);
  EXPECT_EQ(applied.StopBits, TWOSTOPBITS);
  EXPECT_FALSE(applied.fOutxCtsFlow || applied.fOutX || applied.fInX);
  SerialLineSettings kept;
  ASSERT_TRUE(serial_GetState(port, &kept));
  EXPECT_EQ(kept.byteSize, 7);
  EXPECT_EQ(kept.parity, kParityEven);
  const BrixSimLineSettings seen = Applied();  // the virtual controller learns the record
  EXPECT_EQ(seen.baudRate, 9600u);
  EXPECT_EQ(seen.dataBits, 7);
  EXPECT_EQ(seen.parity, kParityEven);

  settings.byteSize = 9;
  EXPECT_FALSE(serial_SetState(port, settings));

  // Closing gives the device back its settings from before the open.
  ASSERT_TRUE(serial_Close(port));
  const KOR_HANDLE again = serial_Open("COM7:");
  ASSERT_NE(again, KOR_INVALID_HANDLE);
  DCB restored{};
  restored.DCBlength = sizeof restored;
  ASSERT_TRUE(GetCommState(Device(again), &restored));
  EXPECT_EQ(restored.BaudRate, before.BaudRate);
  EXPECT_EQ(restored.StopBits, before.StopBits);
  serial_Close(again);
}

TEST_F(SerialWin32, BytesTravelInOrderAndAPurgeDropsWhatCameBefore) {
  const KOR_HANDLE port = serial_Open("COM7:");
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  ASSERT_TRUE(serial_Write(port, "#01\r", 4));
  EXPECT_EQ(Received(4), "#01\r");

  ASSERT_EQ(brixsim_SerialInject(kCom, "xyz", 3), 1);
  uint8_t byte = 0;
  ASSERT_EQ(serial_ReadByte(port, &byte, 1000), SerialRead::kByte);
  EXPECT_EQ(byte, 'x');
  Sleep(100);  // "yz" are in the driver's queue now
  ASSERT_TRUE(serial_Purge(port, kPurgeTxClear | kPurgeRxClear));
  EXPECT_EQ(serial_ReadByte(port, &byte, kCallerLimitMs), SerialRead::kNothing);
  ASSERT_EQ(brixsim_SerialInject(kCom, "q", 1), 1);
  ASSERT_EQ(serial_ReadByte(port, &byte, 1000), SerialRead::kByte);
  EXPECT_EQ(byte, 'q');
  serial_Close(port);
}

TEST_F(SerialWin32, ReadsWaitTheirTimeOutAndTheRecordReachesTheDriver) {
  const KOR_HANDLE port = serial_Open("COM7:");
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  uint8_t byte = 0;
  uint64_t start = steadyNs();
  EXPECT_EQ(serial_ReadByte(port, &byte, kCallerLimitMs),
            SerialRead::kNothing);  // never set: the caller's limit
  EXPECT_GE(msSince(start), kCallerLimitMs - 15.0);
  EXPECT_LT(msSince(start), 2000.0);

  struct Case {
    SerialTimeouts timeouts;
    double atLeastMs;
  };
  const Case cases[] = {
      {{kTimeoutMax, 0, 0, 0, 0}, 0},  // returns at once
      {{kTimeoutMax, kTimeoutMax, 80, 0, 0}, 65},
      {{0, 20, 60, 7, 300}, 65},  // multiplier + constant for one byte
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(serial_SetTimeouts(port, c.timeouts));
    COMMTIMEOUTS device{};
    ASSERT_TRUE(GetCommTimeouts(Device(port), &device));
    EXPECT_EQ(device.ReadTotalTimeoutConstant, c.timeouts.readTotalConstant);
    EXPECT_EQ(device.WriteTotalTimeoutMultiplier, c.timeouts.writeTotalMultiplier);
    EXPECT_EQ(device.WriteTotalTimeoutConstant, c.timeouts.writeTotalConstant);
    start = steadyNs();
    EXPECT_EQ(serial_ReadByte(port, &byte, kCallerLimitMs), SerialRead::kNothing);
    EXPECT_GE(msSince(start), c.atLeastMs);
    EXPECT_LT(msSince(start), 2000.0);
  }
  serial_Close(port);
}

std::vector<DWORD> fieldsOf(const COMMTIMEOUTS& t) {
  return {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
          t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
}

std::vector<DWORD> deviceTimeouts(KOR_HANDLE port) {
  COMMTIMEOUTS now{};
  return GetCommTimeouts(static_cast<HANDLE>(port), &now) ? fieldsOf(now) : std::vector<DWORD>{};
}

// What a fresh open of COM7 finds, before anyone sets the time-outs.
std::vector<DWORD> freshTimeouts() {
  const HANDLE device = CreateFileW(L"\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  const std::vector<DWORD> fields = deviceTimeouts(static_cast<KOR_HANDLE>(device));
  CloseHandle(device);
  return fields;
}

// The port's time-outs are the driver's, or the program's: opening and receiving leave them as
// they are, and uart_SetTimeOut changes only the field its type names in what the port has then.
// Both for a device the program opened and gave time-outs of its own and for one the library
// opened.
TEST_F(SerialWin32, TheLibraryLeavesThePortsTimeOutsAsTheyAre) {
  ASSERT_EQ(uart_SetTimeOut(KOR_INVALID_HANDLE, 50, 1), 0);  // the receive time-out only
  COMMTIMEOUTS mine{5, 6, 70, 8, 9};
  struct Case {
    const char* what;
    std::function<std::vector<DWORD>()> before;
    std::function<KOR_HANDLE()> open;
  };
  const Case cases[] = {
      {"the program's device", [&mine] { return fieldsOf(mine); },
       [&mine] {
         const HANDLE own = CreateFileW(L"\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
         SetCommTimeouts(own, &mine);
         return static_cast<KOR_HANDLE>(own);
       }},
      {"the library's port", freshTimeouts, [] { return uart_Open(kConfig); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<DWORD> before = c.before();
    ASSERT_EQ(before.size(), 5u);
    const KOR_HANDLE port = c.open();
    ASSERT_NE(port, KOR_INVALID_HANDLE);
    EXPECT_EQ(deviceTimeouts(port), before) << "the open changed them";
    char reply[kReplySize];
    uint8_t block[1];
    EXPECT_EQ(uart_Recv(port, reply), 0);  // without a port record: fails without a read
    EXPECT_EQ(uart_BinRecv(port, block, 1), 0);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
    EXPECT_EQ(deviceTimeouts(port), before) << "a receive rewrote them";
    COMMTIMEOUTS changed{11, 12, 13, 14, 15};  // the program's own change after the open
    ASSERT_TRUE(SetCommTimeouts(static_cast<HANDLE>(port), &changed));
    ASSERT_EQ(uart_SetTimeOut(port, 300, 2), 1);
    std::vector<DWORD> expected = fieldsOf(changed);
    expected[2] = 300;
    EXPECT_EQ(deviceTimeouts(port), expected);
    ASSERT_EQ(uart_SetTimeOut(port, 400, 3), 1);
    expected[4] = 400;
    EXPECT_EQ(deviceTimeouts(port), expected);
    EXPECT_EQ(uart_Close(port), 1);
  }
}

// A COM device the application opened with the system's own call (no port record, not opened by
// the library) works with the binary functions and is closed by uart_Close.
TEST_F(SerialWin32, DeviceOpenedByTheApplicationWorks) {
  const HANDLE device = CreateFileW(L"\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  const KOR_HANDLE port = static_cast<KOR_HANDLE>(device);
  Script({"ping", "pong"});
  uint8_t reply[4] = {};
  ASSERT_EQ(uart_BinSendCmd(port, reinterpret_cast<const uint8_t*>("ping"), 4, reply, 4), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 4), "pong");
  EXPECT_EQ(uart_Close(port), 1);
  EXPECT_EQ(uart_Close(port), 0) << "a closed handle is no serial port";
}

}  // namespace
