// Operating-system calls that fail: each failure ends in the documented result and error code,
// leaks nothing (the address sanitizer's leak check runs at exit) and leaves the library usable
// for the next call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "platform/events.h"
#include "platform/fault_injection.h"
#include "serial/serial_fixture.h"

namespace {

class FaultInjection : public SerialLineTest {
 protected:
  void SetUp() override {
    SerialLineTest::SetUp();
    fault_Reset();
  }
  void TearDown() override {
    fault_Reset();
    SerialLineTest::TearDown();
  }

  // A round trip that must work: proves the port recovered from the failure before.
  void ExpectRoundTrip(KOR_HANDLE port) {
    Script({"ping\r", "pong\r", 0, 0, 1, false, true});
    char reply[kReplySize];
    EXPECT_EQ(uart_SendCmd(port, "ping", reply), 1);
    EXPECT_STREQ(reply, "pong");
  }
};

int32_t acknowledge() {
  return 1;
}

TEST_F(FaultInjection, OpenAndItsRecordFailCleanly) {
  for (const Fault fault : {Fault::kSerialOpen, Fault::kAllocation}) {
    SCOPED_TRACE(static_cast<int>(fault));
    fault_Arm(fault, 1);
    kor_ClearLastError();
    EXPECT_EQ(uart_Open(kConfig), KOR_INVALID_HANDLE);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_OPEN);
    // The device was closed again: the next open of the same line succeeds.
    const KOR_HANDLE port = uart_Open(kConfig);
    ASSERT_NE(port, KOR_INVALID_HANDLE);
    ExpectRoundTrip(port);
    EXPECT_EQ(uart_Close(port), 1);
  }
}

TEST_F(FaultInjection, SettingsTimeOutsAndPurge) {
  // Settings the device refuses leave the open standing (their result is not checked).
  fault_Arm(Fault::kLineSettings, 1);
  const KOR_HANDLE port = Open();
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  ExpectRoundTrip(port);

  fault_Arm(Fault::kTimeouts, 1);
  EXPECT_EQ(uart_SetTimeOut(port, 100, 2), 0);
  EXPECT_EQ(uart_SetTimeOut(port, 100, 2), 1);
  uart_SetTimeOut(port, 200, 0);

  // A purge that fails does not stop the exchange.
  fault_Arm(Fault::kPurge, 2);
  ExpectRoundTrip(port);
}

TEST_F(FaultInjection, FailedAndShortWrites) {
  const KOR_HANDLE port = Open();
  for (const Fault fault : {Fault::kWrite, Fault::kShortWrite}) {
    SCOPED_TRACE(static_cast<int>(fault));
    fault_Arm(fault, 1);
    EXPECT_EQ(uart_Send(port, "lost"), 0);
    fault_Arm(fault, 1);
    EXPECT_EQ(uart_Write(port, "lost"), 0);
    fault_Arm(fault, 1);
    const uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_EQ(uart_BinSend(port, block, sizeof block), 0);
    // Inside an exchange the unsent command shows as a receive time-out.
    fault_Arm(fault, 1);
    char reply[kReplySize];
    EXPECT_EQ(uart_SendCmd(port, "lost", reply), 0);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
    EXPECT_STREQ(reply, "");
    ExpectRoundTrip(port);
  }
}

TEST_F(FaultInjection, FailedReadsEndByTheReceiveTimeOut) {
  const KOR_HANDLE port = Open();
  Script({"ask\r", "answer\r", 0, 0, 1, false, true});
  // Every read of the receive fails: no byte is taken, the receive times out.
  fault_Arm(Fault::kRead, 1000000);
  char reply[kReplySize];
  EXPECT_EQ(uart_SendCmd(port, "ask", reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  fault_Arm(Fault::kRead, 0);
  uint8_t block[2];
  fault_Arm(Fault::kRead, 1000000);
  EXPECT_EQ(uart_BinRecv(port, block, sizeof block), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  fault_Arm(Fault::kRead, 0);
  ExpectRoundTrip(port);
}

TEST_F(FaultInjection, LineThatHangsUpMidReply) {
  const KOR_HANDLE port = Open();
  AddLine(11);
  const KOR_HANDLE other = uart_Open("COM11,115200,N,8,1");
  ASSERT_NE(other, KOR_INVALID_HANDLE);
  Script({"bye\r", "half a rep", 0, 0, 1, true});
  char reply[kReplySize];
  EXPECT_EQ(uart_SendCmd(port, "bye", reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
  EXPECT_STREQ(reply, "");
  // The hung-up port closes normally; other ports are untouched.
  EXPECT_EQ(uart_Close(port), 1);
  opened_.clear();
  Script({"ping\r", "pong\r", 0, 0, 1, false, true}, 11);
  EXPECT_EQ(uart_SendCmd(other, "ping", reply), 1);
  EXPECT_STREQ(reply, "pong");
  EXPECT_EQ(uart_Close(other), 1);
}

// The failure rows of the interrupt tables: without an event the registration fails with
// KOR_ERR_INTR_CREATE_EVENT, without a service thread (or its memory) it fails without a
// code; either way the slot counts as registered until it is unregistered, and then registers
// again normally.
TEST_F(FaultInjection, InterruptRegistrationFailures) {
  constexpr int32_t kSlot = 4;
  struct Row {
    Fault fault;
    uint32_t times;
    uint32_t error;
  };
  const Row rows[] = {
      {Fault::kEventCreate, 1, KOR_ERR_INTR_CREATE_EVENT},
      {Fault::kEventCreate, 2, KOR_ERR_INTR_CREATE_EVENT},
      {Fault::kThreadCreate, 1, KOR_ERR_SUCCESS},
      {Fault::kAllocation, 1, KOR_ERR_SUCCESS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(row.fault) << " x" << row.times);
    fault_Arm(row.fault, row.times);
    kor_ClearLastError();
    EXPECT_EQ(kor_RegisterSlotInterrupt(kSlot, acknowledge), 0);
    EXPECT_EQ(kor_GetLastError(), row.error);
    fault_Reset();
    EXPECT_EQ(kor_RegisterSlotInterrupt(kSlot, acknowledge), 0);
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_SLOT_REGISTERED);
    EXPECT_EQ(kor_UnregisterSlotInterrupt(kSlot), 1);
    EXPECT_EQ(kor_RegisterSlotInterrupt(kSlot, acknowledge), 1);
    EXPECT_EQ(kor_UnregisterSlotInterrupt(kSlot), 1);
  }

  fault_Arm(Fault::kEventCreate, 1);
  kor_ClearLastError();
  EXPECT_EQ(kor_InterruptInitialize(kSlot), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_INTR_CREATE_EVENT);
  EXPECT_EQ(kor_InterruptInitialize(kSlot), 1);
  platform_CloseEvent(kor_GetSlotInterruptEvent(kSlot));
}

// Identity services whose system source fails leave the caller's text as it was.
TEST_F(FaultInjection, AdapterListAndRegistry) {
  for (const Fault fault : {Fault::kAdapterList, Fault::kAllocation}) {
    SCOPED_TRACE(static_cast<int>(fault));
    char text[18];
    std::memset(text, 'U', sizeof text);
    fault_Arm(fault, 1);
    kor_GetMacAddress(1, text);
    EXPECT_EQ(text[0], 'U');
  }
  char version[2048];
  kor_GetOSVersion(version);
  const std::string normal = version;
  // A failed read keeps the value read before.
  fault_Arm(Fault::kRegistryRead, 100);
  kor_GetOSVersion(version);
  EXPECT_EQ(normal, version);
  fault_Reset();
  kor_GetOSVersion(version);
  EXPECT_EQ(normal, version);
}

}  // namespace
