// The Super I/O helpers against the chip model: configuration mode, logical devices, the GPIO
// port with the rotary switch, and one session lock that keeps sequences of several threads
// apart.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BrixSDK_CE.h"
#include "hw/superio.h"
#include "support/sim_fixture.h"

namespace {

uint16_t gpioPort() {
  SuperIoSession session;
  superio_Enter();
  superio_Select(kSuperIoDeviceGpioWatchdog);
  const uint16_t port = superio_ReadWord(kSuperIoRegGpioBaseHigh);
  superio_Exit();
  return port;
}

// Decodes the switch as the controller's wiring has it: bits 4, 3, 2, 1, low when on.
int rotaryFrom(uint8_t value) {
  int result = 0;
  for (int bit = 0; bit < 4; ++bit) {
    if ((value & (1 << (4 - bit))) == 0) result |= 1 << bit;
  }
  return result;
}

}  // namespace

class SuperIo : public SimTest {};

TEST_F(SuperIo, ConfigurationModeAndChipId) {
  // Outside configuration mode the data port floats.
  _kor_outp(kPortSuperIoIndex, kSuperIoRegChipIdHigh);
  EXPECT_EQ(_kor_inp(kPortSuperIoData), 0xFF);
  SuperIoSession session;
  superio_Enter();
  EXPECT_EQ(superio_ReadChipId(), 0x8712);
  superio_Select(9);
  EXPECT_EQ(superio_ReadWord(kSuperIoRegBaseHigh), 0x0A00);
  superio_Exit();
  EXPECT_EQ(superio_ReadChipId(), 0xFFFF);
}

TEST_F(SuperIo, RotarySwitchOnGpioPort) {
  Describe("[superio]\ngpio_port = 0x0C10\nrotary_switch = 9\n");
  ASSERT_EQ(gpioPort(), 0x0C10);
  EXPECT_EQ(rotaryFrom(static_cast<uint8_t>(_kor_inp(0x0C10))), 9);
  for (int value : {0, 7, 15}) {
    ASSERT_EQ(brixsim_SetRotarySwitch(value), 1);
    EXPECT_EQ(rotaryFrom(static_cast<uint8_t>(_kor_inp(0x0C10))), value);
  }
  EXPECT_EQ(brixsim_SetRotarySwitch(16), 0);
  // A restart does not turn the knob.
  brixsim_Reboot(BRIXSIM_REBOOT_REQUEST);
  EXPECT_EQ(rotaryFrom(static_cast<uint8_t>(_kor_inp(0x0C10))), 15);
}

TEST_F(SuperIo, SessionsOfSeveralThreadsNeverInterleave) {
  ASSERT_EQ(kor_EnableWatchDog(1, 30), 1);
  std::atomic<bool> wrongPort{false};
  std::thread reader([&] {
    for (int i = 0; i < 300; ++i) {
      if (gpioPort() != 0x0800) wrongPort = true;
    }
  });
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(kor_SetWatchDogTime(1, 30 + i % 200), 1);
  }
  reader.join();
  EXPECT_FALSE(wrongPort.load());
  BrixSimWatchdogState state{};
  brixsim_GetWatchdogState(&state);
  EXPECT_EQ(state.superioTimeout, 30 + 299 % 200);
  EXPECT_EQ(state.superioConfigMode, 0);
  kor_DisableWatchDog(1);
}
