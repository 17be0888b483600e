// The korsx_, tesk_ and unified kor_ functions against module models on real pseudo-terminal
// lines: an internal line routed by the slot-select register to SX modules, and an external
// line with several remote modules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"
#include "module_line_fixture.h"
#include "support/sim_fixture.h"

namespace {

// Drives the library's module calls over two simulated serial lines and checks both what the
// caller gets back and what the module models hold afterwards. On the first line the responder
// picks a model by the slot selected on the backplane when a command arrives; on the second it
// offers the command to the remote modules in turn until one replies. The tests reach the models
// through WithModules, which holds both line locks, and otherwise act through library calls.
// Several tests plant a value or an error code first, so that an untouched result can be told from
// a written one.
constexpr int kSxCom = 41;
constexpr int kRemoteCom = 42;

IoModule module(ModuleKind kind, uint8_t address, uint8_t inputs, uint8_t outputs) {
  IoModule m;
  m.kind = kind;
  m.address = address;
  m.inputCount = inputs;
  m.outputCount = outputs;
  return m;
}

// The slot selected in 0x7002 (one bit low), or -1.
int selectedSlot() {
  BrixSimBackplaneState state;
  brixsim_GetBackplaneState(&state);
  // Inverting turns the active-low register into a mask with the selected bit high: 0xFD becomes
  // 0x02, which matches slot 1.
  const uint8_t selected = static_cast<uint8_t>(~state.slotSelect);
  for (int slot = 0; slot < 8; ++slot) {
    // The whole byte must match, so no selected slot, or two at once, falls through to -1.
    if (selected == (1u << slot)) return slot;
  }
  return -1;
}

// Slots 1 and 3 answer on the SX line, slot 4 is a parallel module used with handle 0, and slot 5
// stays empty for the silent cases.
class ModuleExchangeTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    Describe(R"(
[[slots]]
slot = 1
module = "sx"
[[slots]]
slot = 3
module = "sx"
[[slots]]
slot = 4
module = "parallel"
id = 0x14
)");
    // Models are indexed by slot number. Both have address 0, so the slot select, not the address,
    // decides which one answers.
    sx_[1] = module(ModuleKind::kDigital, 0, 16, 16);
    sx_[3] = module(ModuleKind::kAnalogInput, 0, 4, 0);
    sx_[3].decimalChannels = true;
    for (IoModule* m : {&sx_[1], &sx_[3]}) present_.push_back(m);
    // The addresses differ, so at most one of these modules takes a given command.
    remote_ = {module(ModuleKind::kDigital, 1, 8, 8), module(ModuleKind::kAnalogInput, 2, 8, 0),
               module(ModuleKind::kAnalogOutput, 3, 0, 4),
               module(ModuleKind::kCounter, 0x0A, 4, 0)};
    sxLine_ = std::make_unique<ModuleLineFixture>(
        kSxCom, [this](std::string_view line, const LineSettings& settings) -> std::string {
          // Read afresh for each command: a call that selected the wrong slot would reach the
          // wrong model or get silence.
          const int slot = selectedSlot();
          if (slot < 0 || (slot != 1 && slot != 3)) return "";
          return moduleline_Serve(sx_[slot], line, settings);
        });
    remoteLine_ = std::make_unique<ModuleLineFixture>(
        kRemoteCom, [this](std::string_view line, const LineSettings& settings) {
          for (IoModule& m : remote_) {
            std::string reply = moduleline_Serve(m, line, settings);
            // An empty string means this module stays silent, so the next one is offered the same
            // command.
            if (!reply.empty()) return reply;
          }
          return std::string();
        });
    sxPort_ = uart_Open(sxLine_->Config().c_str());
    remotePort_ = uart_Open(remoteLine_->Config().c_str());
    ASSERT_NE(sxPort_, KOR_INVALID_HANDLE);
    ASSERT_NE(remotePort_, KOR_INVALID_HANDLE);
    uart_SetTimeOut(sxPort_, 60, 1);  // short waits for the silent cases
  }

  void TearDown() override {
    // The ports are closed while their lines still exist; the fixtures go next and the simulator
    // base last.
    uart_Close(sxPort_);
    uart_Close(remotePort_);
    remoteLine_.reset();
    sxLine_.reset();
    SimTest::TearDown();
  }

  // Changes or inspects the modules while no line is answering.
  template <typename F>
  void WithModules(F change) {
    // The mutexes are not recursive, so change must not call WithModules again, nor make a library
    // call that waits for a reply from these lines.
    std::lock_guard<std::mutex> sxGuard(sxLine_->mutex());
    std::lock_guard<std::mutex> remoteGuard(remoteLine_->mutex());
    change();
  }

  // The reference stays valid because remote_ is not resized after SetUp. An unknown address
  // throws, which fails the test instead of handing back a wrong module.
  IoModule& Remote(uint8_t address) {
    for (IoModule& m : remote_) {
      if (m.address == address) return m;
    }
    throw std::runtime_error("no such module");
  }

  std::array<IoModule, 8> sx_{};
  std::vector<IoModule*> present_;
  std::vector<IoModule> remote_;
  // Declared after the models that the responders read, so the lines are destroyed first even if
  // TearDown did not reset them.
  std::unique_ptr<ModuleLineFixture> sxLine_;
  std::unique_ptr<ModuleLineFixture> remoteLine_;
  KOR_HANDLE sxPort_ = KOR_INVALID_HANDLE;
  KOR_HANDLE remotePort_ = KOR_INVALID_HANDLE;
};

TEST_F(ModuleExchangeTest, RemoteDigitalOutputsInputsLatchesAndCounters) {
  // Bit 8 lies outside the eight outputs and is dropped, leaving 0xA5; clearing channel 0 next
  // gives 0xA4.
  ASSERT_EQ(tesk_WriteDO(remotePort_, 1, 8, 0x1A5), 1);
  ASSERT_EQ(tesk_WriteDOBit(remotePort_, 1, 0, 8, 0), 1);
  WithModules([&] {
    EXPECT_EQ(Remote(1).outputs, 0xA4u);
    // Channel 7 goes on and off again, so the latch holds 0x83 while the live inputs read 0x03.
    io_SetInputs(Remote(1), 0x81);
    io_SetInputs(Remote(1), 0x01);
    io_SetInputs(Remote(1), 0x03);
  });
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  ASSERT_EQ(tesk_ReadDIO(remotePort_, 1, 8, 8, &inputs, &outputs), 1);
  EXPECT_EQ(inputs, 0x03u);
  EXPECT_EQ(outputs, 0xA4u);
  uint32_t latchOn = 0;
  uint32_t latchOut = 0;
  ASSERT_EQ(tesk_ReadDIOLatch(remotePort_, 1, 8, 8, 1, &latchOn, &latchOut), 1);
  EXPECT_EQ(latchOn, 0x83u);
  EXPECT_EQ(latchOut, 0xA4u);
  ASSERT_EQ(tesk_ClearDIOLatch(remotePort_, 1), 1);
  ASSERT_EQ(tesk_ReadDILatch(remotePort_, 1, 8, 0, &latchOn), 1);
  uint32_t count = 0;
  ASSERT_EQ(tesk_ReadDICNT(remotePort_, 1, 0, 8, &count), 1);
  // Channel 0 rose once, in the first change, and stayed on through the other two.
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(tesk_ClearDICNT(remotePort_, 1, 0, 8), 1);
  ASSERT_EQ(tesk_ReadDICNT(remotePort_, 1, 0, 8, &count), 1);
  EXPECT_EQ(count, 0u);
}

TEST_F(ModuleExchangeTest, RemoteAnalogAndCounterModules) {
  WithModules([&] {
    Remote(2).analog[3] = 5.125f;
    Remote(2).analog[4] = 12.0f;  // over range
    Remote(0x0A).counters[2] = 0xABCD;
    Remote(0x0A).overflow[2] = 1;
  });
  float value = 0;
  ASSERT_EQ(tesk_ReadAI(remotePort_, 2, 3, 8, &value), 1);
  EXPECT_FLOAT_EQ(value, 5.125f);
  // A single reading over range fails the call, whereas the all-channel read below succeeds and
  // leaves the range code in the last error.
  EXPECT_EQ(tesk_ReadAI(remotePort_, 2, 4, 8, &value), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_EXCEED_RANGE);
  std::array<float, 33> all{};
  // Guard element just past the module's eight channels.
  all[8] = 42.0f;
  ASSERT_EQ(tesk_ReadAIAll(remotePort_, 2, all.data()), 1);
  EXPECT_FLOAT_EQ(all[3], 5.125f);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_EXCEED_RANGE);
  EXPECT_FLOAT_EQ(all[8], 42.0f);  // eight channels, eight elements

  ASSERT_EQ(tesk_WriteAO(remotePort_, 3, 1, 4, -2.25f), 1);
  ASSERT_EQ(tesk_ReadAO(remotePort_, 3, 1, 4, &value), 1);
  EXPECT_FLOAT_EQ(value, -2.25f);

  uint32_t counter = 0;
  int32_t overflow = 0;
  ASSERT_EQ(tesk_ReadCNT(remotePort_, 0x0A, 2, &counter), 1);
  EXPECT_EQ(counter, 0xABCDu);
  ASSERT_EQ(tesk_ReadCNTOverflow(remotePort_, 0x0A, 2, &overflow), 1);
  EXPECT_EQ(overflow, 1);
  ASSERT_EQ(tesk_ClearCNT(remotePort_, 0x0A, 2), 1);
  ASSERT_EQ(tesk_ReadCNT(remotePort_, 0x0A, 2, &counter), 1);
  EXPECT_EQ(counter, 0u);
}

TEST_F(ModuleExchangeTest, RawReadingsInBothFamilies) {
  WithModules([&] {
    Remote(2).rawFormat = true;
    Remote(2).analog[0] = 5.0f;
    Remote(2).analog[1] = -20.0f;
    sx_[3].rawFormat = true;
    sx_[3].analog[2] = 20.0f;
  });
  uint32_t raw = 0;
  ASSERT_EQ(tesk_ReadAIHex(remotePort_, 2, 0, 8, &raw), 1);
  EXPECT_EQ(raw, io_RawReading(5.0f));
  std::array<uint32_t, 32> all{};
  // The call succeeds although channel 1 is under range; the 0x8000 and the stored code are what
  // tell the caller.
  ASSERT_EQ(tesk_ReadAIAllHex(remotePort_, 2, all.data()), 1);
  EXPECT_EQ(all[1], 0x8000u);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_UNDER_RANGE);
  // The single raw read returns 0 but still hands over the over-range reading 0x7FFF.
  EXPECT_EQ(korsx_ReadAIHex(sxPort_, 3, 2, 4, &raw), 0);
  EXPECT_EQ(raw, 0x7FFFu);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_EXCEED_RANGE);
}

TEST_F(ModuleExchangeTest, UnifiedFunctionsRouteByAddressAndIdentification) {
  WithModules([&] {
    Remote(2).analog[1] = 1.5f;
    sx_[3].analog[1] = -3.5f;
  });
  float value = 0;
  // Adding 4096 to the address routes the call to remote module 2; the plain 3 below means slot 3.
  ASSERT_EQ(kor_ReadAI(remotePort_, 4096 + 2, 1, 8, &value), 1);
  EXPECT_FLOAT_EQ(value, 1.5f);
  ASSERT_EQ(kor_ReadAI(sxPort_, 3, 1, 4, &value), 1);
  EXPECT_FLOAT_EQ(value, -3.5f);

  // The unified bit write takes the count first and hands the module families the channel first.
  ASSERT_EQ(kor_WriteDOBit(sxPort_, 1, 16, 9, 1), 1);
  WithModules([&] { EXPECT_EQ(sx_[1].outputs, 1u << 9); });

  // Slot 4 holds the parallel module, so this analog read is refused and the planted 7 must
  // survive.
  value = 7.0f;
  EXPECT_EQ(kor_ReadAI(sxPort_, 4, 1, 4, &value), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UNKNOWN_MODULE);
  EXPECT_EQ(value, 7.0f);

  // Handle 0 is enough here, since the parallel module is not reached through a serial port.
  ASSERT_EQ(kor_WriteDO(0, 4, 8, 0x5A), 1);
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  ASSERT_EQ(brixsim_SetInputs(4, 0x21), 1);
  // For the parallel module the read returns 0 yet fills in the outputs, so the value is checked
  // apart from the result.
  EXPECT_EQ(kor_ReadDO(0, 4, 8, &outputs), 0);
  EXPECT_EQ(outputs, 0x5Au);
  // Clearing first proves that the code checked below comes from kor_ReadDIO and not from the read
  // before it.
  kor_ClearLastError();
  EXPECT_EQ(kor_ReadDIO(0, 4, 8, 8, &inputs, &outputs), 0);
  EXPECT_EQ(inputs, 0x21u);
  EXPECT_EQ(outputs, 0x5Au);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UNKNOWN_MODULE);
  // Any nonzero value switches the channel on: 0x5A with bit 2 added is 0x5E.
  EXPECT_EQ(kor_WriteDOBit(0, 4, 8, 2, 7), 1);
  EXPECT_EQ(brixsim_GetOutputs(4) & 0xFF, 0x5Eu);
  EXPECT_EQ(kor_WriteDOBit(0, 4, 12, 0, 1), 0);  // a count the writer refuses is a failure
  EXPECT_EQ(brixsim_GetOutputs(4) & 0xFF, 0x5Eu);

  kor_ClearLastError();
  EXPECT_EQ(kor_ReadAI(sxPort_, 9, 1, 4, &value), 0);  // no slot window
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_IO_SLOT_RANGE);
  EXPECT_EQ(kor_ReadAI(sxPort_, -1, 1, 4, &value), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_IO_SLOT_RANGE);
}

TEST_F(ModuleExchangeTest, ACommandForOneSlotNeverReachesAnother) {
  uint32_t before = 0;
  // The model counts the commands it takes, so an unchanged count shows that slot 3 saw none of
  // the traffic for slot 1.
  WithModules([&] { before = sx_[3].commands; });
  ASSERT_EQ(korsx_WriteDO(sxPort_, 1, 16, 0x1234), 1);
  uint32_t outputs = 0;
  ASSERT_EQ(korsx_ReadDO(sxPort_, 1, 16, &outputs), 1);
  EXPECT_EQ(outputs, 0x1234u);
  WithModules([&] {
    EXPECT_EQ(sx_[1].outputs, 0x1234u);
    EXPECT_EQ(sx_[3].commands, before);
  });
  // An empty slot and a slot number that selects none get no answer.
  for (int32_t slot : {5, 8}) {
    EXPECT_EQ(korsx_WriteDO(sxPort_, slot, 16, 1), 0) << slot;
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT) << slot;
  }
  // Both unanswered writes carried the value 1, so slot 1 still holding 0x1234 shows that neither
  // landed there.
  WithModules([&] { EXPECT_EQ(sx_[1].outputs, 0x1234u); });
}

TEST_F(ModuleExchangeTest, FamiliesDifferInTheCodesOfFailures) {
  const struct {
    ModuleFault fault;
    bool checksum;
    uint32_t sxCode;  // the remote family stores a response error for every one
  } cases[] = {
      {ModuleFault::kSilence, false, KOR_ERR_UART_READ_TIMEOUT},
      {ModuleFault::kTruncated, false, KOR_ERR_UART_READ_TIMEOUT},
      {ModuleFault::kBadChecksum, true, KOR_ERR_UART_CHECKSUM},
      {ModuleFault::kWrongAck, false, 0},  // a write accepts either: no failure at all
      {ModuleFault::kGarbage, false, 0},
      {ModuleFault::kOverLong, false, KOR_ERR_UART_RESPONSE},
  };
  for (const auto& test : cases) {
    WithModules([&] {
      // Both families meet the same fault, so a difference in result comes from the library's
      // handling and not from the module.
      sx_[1].fault = Remote(1).fault = test.fault;
      sx_[1].checksum = Remote(1).checksum = test.checksum;
    });
    // The port must match the module's checksum setting, or the exchange would fail for that
    // reason instead of the planted fault.
    uart_EnableCheckSum(sxPort_, test.checksum ? 1 : 0);
    uart_EnableCheckSum(remotePort_, test.checksum ? 1 : 0);
    const int fault = static_cast<int>(test.fault);
    // A stale code is planted so that an expected 0 proves the call itself reset it, as it does
    // for the wrong acknowledgement and for garbage.
    kor_SetLastError(KOR_ERR_UNKNOWN);
    const int32_t sx = korsx_WriteDO(sxPort_, 1, 8, 0x11);
    // The SX write takes '!' as well as '>', so the wrong acknowledgement passes. Garbage fails
    // with code 0, and only the return value shows it.
    EXPECT_EQ(sx, test.fault == ModuleFault::kWrongAck ? 1 : 0) << fault;
    EXPECT_EQ(kor_GetLastError(), test.sxCode) << fault;
    EXPECT_EQ(tesk_WriteDO(remotePort_, 1, 8, 0x11), 0) << fault;
    EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_RESPONSE) << fault;
  }
}

TEST_F(ModuleExchangeTest, ChecksumsAndLineSettings) {
  WithModules([&] { Remote(1).checksum = true; });
  uint32_t outputs = 0;
  EXPECT_EQ(tesk_ReadDO(remotePort_, 1, 8, &outputs), 0);  // the module drops unsigned commands
  uart_EnableCheckSum(remotePort_, 1);
  EXPECT_EQ(tesk_WriteDO(remotePort_, 1, 8, 0x42), 1);
  ASSERT_EQ(tesk_ReadDO(remotePort_, 1, 8, &outputs), 1);
  EXPECT_EQ(outputs, 0x42u);
  // The module now listens at another speed than the port sends, so it stays silent; the remote
  // family reports that silence as a response error.
  WithModules([&] { Remote(1).settings.baudRate = 9600; });
  EXPECT_EQ(tesk_ReadDO(remotePort_, 1, 8, &outputs), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_RESPONSE);
}

TEST_F(ModuleExchangeTest, RefusedArgumentsSendNothing) {
  uint32_t before = 0;
  // One sum covers both target modules: a command reaching either would raise it.
  WithModules([&] { before = sx_[1].commands + Remote(3).commands; });
  EXPECT_EQ(korsx_WriteDO(sxPort_, 1, 12, 1), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_IO_CHANNEL_RANGE);
  EXPECT_EQ(tesk_WriteAO(remotePort_, 3, 1, 4, 1e10f), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_IO_VALUE_RANGE);
  WithModules([&] { EXPECT_EQ(sx_[1].commands + Remote(3).commands, before); });
}

TEST_F(ModuleExchangeTest, RawExchangeWithAnSxModule) {
  char reply[64] = {};
  // The slot argument picks the module, while the command text carries the module's own address,
  // 00.
  ASSERT_EQ(korsx_SendCmd(sxPort_, 1, "$00M", reply), 1);
  EXPECT_STREQ(reply, "!00DIO");
  EXPECT_EQ(korsx_SendCmd(sxPort_, 1, "@00XYZ", reply), 0);  // answered '?'
  // A refusal by the module leaves code 0, which sets it apart from the time-out of the empty slot
  // 5 below.
  EXPECT_EQ(kor_GetLastError(), 0u);
  EXPECT_EQ(korsx_SendCmd(sxPort_, 5, "$00M", reply), 0);
  EXPECT_EQ(kor_GetLastError(), KOR_ERR_UART_READ_TIMEOUT);
}

}  // namespace
