/*
 * Computes the motor output from a single read of the inputs, keeping no state between scans.
 */
#include "conveyor.h"

#include "BrixSDK_CE.h"

enum { kSlot = 0, kChannels = 8, kStartButton = 0x01, kStopSwitch = 0x02, kMotor = 0 };

int conveyor_Scan(void) {
  const uint32_t inputs = _kor_ReadDI(kSlot, kChannels);
  const int run = (inputs & kStartButton) != 0 && (inputs & kStopSwitch) == 0;
  return _kor_WriteDOBit(kSlot, kChannels, kMotor, run) != 0;
}
