// The virtual controller's module models on its own serial lines, through the public API: the
// internal line to the SX modules and an external line with remote modules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "support/sim_fixture.h"

namespace {

// The fixture holds two open ports, one on the internal line and one on COM8. The tests reach a
// module from both ends: brixsim_ calls set or read its state directly, library calls go through
// the port, and the two views must agree. Faults, line settings and plugged modules changed by a
// step stay in force for the steps after it, so the order inside a test matters.
constexpr int kRemoteCom = 8;  // the built-in controller's line of remote modules

std::string configOf(int com) {
  return "COM" + std::to_string(com) + ",115200,N,8,1";
}

class SimModulesTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The number is asked from the simulator because a description can move the internal line, as
    // the [sx_line] table below does with com = 12.
    sx_ = uart_Open(configOf(brixsim_SxCom()).c_str());
    remote_ = uart_Open(configOf(kRemoteCom).c_str());
    ASSERT_NE(sx_, KOR_INVALID_HANDLE);
    ASSERT_NE(remote_, KOR_INVALID_HANDLE);
    // Some tests address slots where nothing answers, and each such call waits for the whole
    // receive time-out.
    uart_SetTimeOut(sx_, 60, 1);
  }
  void TearDown() override {
    uart_Close(sx_);
    uart_Close(remote_);
    SimTest::TearDown();
  }
  // Returns how many commands the module has counted, so a test can compare two moments. The check
  // is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
  static uint32_t Commands(int com, int address) {
    BrixSimModuleState state;
    EXPECT_EQ(brixsim_ModuleGetState(com, address, &state), 1);
    return state.commands;
  }
  KOR_HANDLE sx_ = KOR_INVALID_HANDLE;
  KOR_HANDLE remote_ = KOR_INVALID_HANDLE;
};

TEST_F(SimModulesTest, TheBuiltInControllerServesAllThreeKinds) {
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  ASSERT_EQ(kor_ReadDIO(sx_, 3, 16, 16, &inputs, &outputs), 1);  // SX module in slot 3
  EXPECT_EQ(inputs, 0x00A5u);
  float value = 0;
  ASSERT_EQ(kor_ReadAI(sx_, 5, 1, 8, &value), 1);
  EXPECT_FLOAT_EQ(value, -2.5f);
  // 4096 + 2 selects the module with address 2 on the port's line, while the plain numbers 3, 5
  // and 0 in this test are slots of the controller.
  ASSERT_EQ(kor_ReadAI(remote_, 4096 + 2, 0, 8, &value), 1);
  EXPECT_FLOAT_EQ(value, 5.123f);
  ASSERT_EQ(kor_ReadDI(0, 0, 8, &inputs), 1);  // parallel-bus module in slot 0
  EXPECT_EQ(inputs, 0x5Au);
  uint32_t counter = 0;
  ASSERT_EQ(kor_ReadCNT(remote_, 4096 + 4, 1, &counter), 1);
  EXPECT_EQ(counter, 0xABCDu);
}

TEST_F(SimModulesTest, TestsSetAndReadTheModules) {
  ASSERT_EQ(brixsim_ModuleSetInputs(kRemoteCom, 1, 0x81), 1);
  ASSERT_EQ(brixsim_ModuleSetAnalog(0, 5, 2, 20.0f), 1);
  ASSERT_EQ(brixsim_ModuleSetCounter(kRemoteCom, 4, 0, 7, 1), 1);
  EXPECT_EQ(brixsim_ModuleSetInputs(kRemoteCom, 9, 0), 0);  // no module there
  EXPECT_EQ(brixsim_ModuleSetInputs(0, 0, 0), 0);           // slot 0 holds no SX module
  for (float notFinite : {NAN, INFINITY, -INFINITY}) {
    EXPECT_EQ(brixsim_ModuleSetAnalog(0, 5, 2, notFinite), 0);  // no reading a module can send
  }

  uint32_t inputs = 0;
  uint32_t outputs = 0;
  ASSERT_EQ(kor_WriteDO(remote_, 4096 + 1, 8, 0x3C), 1);
  ASSERT_EQ(kor_ReadDIO(remote_, 4096 + 1, 8, 8, &inputs, &outputs), 1);
  EXPECT_EQ(inputs, 0x81u);
  EXPECT_EQ(outputs, 0x3Cu);
  float value = 0;
  EXPECT_EQ(kor_ReadAI(sx_, 5, 2, 8, &value), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_EXCEED_RANGE);
  int32_t overflow = 0;
  ASSERT_EQ(kor_ReadCNTOverflow(remote_, 4096 + 4, 0, &overflow), 1);
  EXPECT_EQ(overflow, 1);
  ASSERT_EQ(kor_WriteAO(remote_, 4096 + 3, 2, 4, 4.5f), 1);
  BrixSimModuleState state;
  ASSERT_EQ(brixsim_ModuleGetState(kRemoteCom, 3, &state), 1);
  EXPECT_FLOAT_EQ(state.analog[2], 4.5f);
  ASSERT_EQ(kor_ReadAO(remote_, 4096 + 3, 2, 4, &value), 1);
  EXPECT_FLOAT_EQ(value, 4.5f);
}

TEST_F(SimModulesTest, TheInternalLineAnswersOnlyForTheSelectedSlot) {
  const uint32_t before = Commands(0, 5);
  ASSERT_EQ(korsx_WriteDO(sx_, 3, 16, 0xBEEF), 1);
  BrixSimModuleState state;
  ASSERT_EQ(brixsim_ModuleGetState(0, 3, &state), 1);
  EXPECT_EQ(state.outputs, 0xBEEFu);
  // The write to slot 3 must not even be counted by the module in slot 5, although both sit on the
  // same line.
  EXPECT_EQ(Commands(0, 5), before);
  // Slot 0 holds a parallel-bus module, slot 6 nothing, and the SX modules taken out of slots 3
  // and 5 (unplugged, replaced by a parallel-bus module) are gone: none of them answers.
  ASSERT_EQ(brixsim_Unplug(3), 1);
  ASSERT_EQ(brixsim_PlugParallel(5, 0x03), 1);
  for (int32_t slot : {0, 6, 3, 5}) {
    EXPECT_EQ(korsx_WriteDO(sx_, slot, 16, 1), 0) << slot;
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT) << slot;
  }
}

TEST_F(SimModulesTest, InjectedFaultsAndLineSettings) {
  ASSERT_EQ(brixsim_ModuleSetFault(kRemoteCom, 2, BRIXSIM_FAULT_GARBAGE), 1);
  float value = 0;
  EXPECT_EQ(tesk_ReadAI(remote_, 2, 0, 8, &value), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_RESPONSE);
  ASSERT_EQ(brixsim_ModuleSetFault(kRemoteCom, 2, BRIXSIM_FAULT_NONE), 1);
  // The same read works again once the fault is lifted, so the garbled reply has left nothing
  // behind on the port.
  ASSERT_EQ(tesk_ReadAI(remote_, 2, 0, 8, &value), 1);

  ASSERT_EQ(brixsim_ModuleSetLine(kRemoteCom, 2, 1, 115200), 1);
  EXPECT_EQ(tesk_ReadAI(remote_, 2, 0, 8, &value), 0);  // the module wants checksums
  uart_EnableCheckSum(remote_, 1);
  EXPECT_EQ(tesk_ReadAI(remote_, 2, 0, 8, &value), 1);
  // Checksums stay enabled on both sides, which leaves the rate as the one difference that can
  // make the next read fail.
  ASSERT_EQ(brixsim_ModuleSetLine(kRemoteCom, 2, 1, 9600), 1);
  EXPECT_EQ(tesk_ReadAI(remote_, 2, 0, 8, &value), 0);  // at 115200 it hears nothing
}

TEST_F(SimModulesTest, DescriptionsPlaceModulesAndLines) {
  Describe(R"(
[sx_line]
com = 12
[[slots]]
slot = 0
module = "sx"
inputs = 0x0C
[[slots]]
slot = 2
module = "sx"
kind = "counter"
input_count = 2
counters = [5, 6]
[[lines]]
com = 13
[[lines.modules]]
address = 0
inputs = 0x34
[[lines.modules]]
address = 0x20
kind = "digital"
[[lines.modules]]
address = 0x21
kind = "digital"
output_count = 0
inputs = 0x12
)");
  EXPECT_EQ(brixsim_SxCom(), 12);
  const KOR_HANDLE sx = uart_Open(configOf(12).c_str());
  const KOR_HANDLE remote = uart_Open(configOf(13).c_str());
  uint32_t value = 0;
  ASSERT_EQ(korsx_ReadCNT(sx, 2, 1, &value), 1);
  EXPECT_EQ(value, 6u);
  ASSERT_EQ(tesk_ReadDI(remote, 0x21, 8, &value), 1);
  EXPECT_EQ(value, 0x12u);
  EXPECT_EQ(kor_ModuleExists(remote, 4096 + 0x20), 1);
  // The lowest of each: the SX module in slot 0 and remote module 0 at 4096, which never asks
  // a slot what it holds.
  uint32_t outputs = 0;
  ASSERT_EQ(kor_ReadDIO(sx, 0, 8, 8, &value, &outputs), 1);
  EXPECT_EQ(value, 0x0Cu);
  EXPECT_EQ(kor_ModuleExists(remote, 4096), 1);
  StartLog();
  ASSERT_EQ(kor_ReadDIO(remote, 4096, 8, 8, &value, &outputs), 1);
  EXPECT_EQ(value, 0x34u);
  EXPECT_TRUE(Accesses().empty());
  uart_Close(sx);
  uart_Close(remote);
  EXPECT_EQ(brixsim_ResetFromText("[[lines]]\ncom = 3\n[[lines.modules]]\naddress = 300\n"), 0);
  EXPECT_NE(std::string(brixsim_LastError()).find("line 4"), std::string::npos);
}

}  // namespace
