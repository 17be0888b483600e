// The rotary switch (behind the Super I/O chip's GPIO port) and the battery status bits.
#include "BrixSDK_CE.h"
#include "hw/superio.h"

namespace {

// The switch's four bits sit inverted and in reverse order in bits 1..4 of the GPIO byte.
constexpr int kSwitchBits = 4;
constexpr int kSwitchTopBit = 4;

constexpr int32_t kPortBattery = 0x700E;
constexpr int kBatteryFirst = 1;
constexpr int kBatteryLast = 2;

}  // namespace

int32_t kor_GetRotaryID(void) {
  uint16_t base = 0;
  {
    SuperIoSession session;
    superio_Enter();
    superio_Select(kSuperIoDeviceGpioWatchdog);
    base = superio_ReadWord(kSuperIoRegGpioBaseHigh);
    superio_Exit();
  }
  const int32_t gpio = _kor_inp(base);
  int32_t value = 0;
  for (int bit = 0; bit < kSwitchBits; ++bit) {
    if (((gpio >> (kSwitchTopBit - bit)) & 1) == 0) value |= 1 << bit;
  }
  return value;
}

// The battery's status bit (bit 1 for battery 1, bit 2 for battery 2) reads 0 when it is good.
int32_t kor_GetBatteryLevel(int32_t index) {
  if (index < kBatteryFirst || index > kBatteryLast) return 0;
  return ((_kor_inp(kPortBattery) >> index) & 1) == 0 ? 1 : 0;
}
