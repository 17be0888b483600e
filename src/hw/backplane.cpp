// Queries and commands on the backplane's own registers.
#include <cstdio>

#include "BrixSDK_CE.h"
#include "hw/backplane_ports.h"
#include "hw/hardware_sequence.h"
#include "hw/port_bus.h"

namespace {
constexpr int32_t kSlotCodeBits = 0x07;
constexpr int32_t kAllSlotsCode = 7;
constexpr int32_t kAllBits = 0xFF;
// Room the caller provides for "1.0.255.0" and its zero byte.
constexpr size_t kVersionTextRoom = 10;
}  // namespace

// A backplane the port bus cannot reach has no slots and no version: its 0xFF would read as
// eight slots and version 255.
int32_t kor_GetSlotCount(void) {
  if (!portbus_ReachesHardware()) return 0;
  const int32_t code = _kor_inp(kPortSlotCode) & kSlotCodeBits;
  if (code == kAllSlotsCode) return kAllSlotsCode;
  return code == 0 ? 0 : code - 1;
}

void kor_GetBackplaneID(char* text) {
  if (text == nullptr) return;
  if (!portbus_ReachesHardware()) {
    text[0] = '\0';
    return;
  }
  std::snprintf(text, kVersionTextRoom, "1.0.%d.0",
                static_cast<int>(_kor_inp(kPortBackplaneVersion)));
}

int32_t kor_GetDIPSwitch(void) {
  // The register's bits are inverted, so 0xFE reads as 1; the mask removes the high bits that the
  // inversion sets.
  return ~_kor_inp(kPortDipSwitch) & kAllBits;
}

void kor_EnableRetrigger(uint8_t value) {
  _kor_outp(kPortRetrigger, value);
}

void kor_EOI(void) {
  _kor_outp(kPortEndOfInterrupt, kAllBits);
}

// Whole against an enable or a disable of another thread or process, whose read-modify-write
// would otherwise put back a bit cleared here.
void kor_ResetBackplane(void) {
  HardwareSequence sequence(SharedHardware::kInterruptRegisters);
  _kor_outp(kPortInterruptEnable0, 0);
  _kor_outp(kPortInterruptMask, 0);
  _kor_outp(kPortInterruptClear0, kAllBits);
  _kor_outp(kPortEndOfInterrupt, kAllBits);
  _kor_outp(kPortDipSwitch, kAllBits);
}

void kor_ResetSystemToDefault(void) {
  kor_ResetBackplane();
}

void kor_ChangeSlot(int32_t slot) {
  // The selected slot's bit is the one driven low: slot 3 writes 0xF7. Masking keeps the shift
  // below 32, so slots 8 to 31 write 0xFF and slot 32 acts as slot 0.
  const uint32_t selected = 1u << (static_cast<uint32_t>(slot) & 0x1F);
  _kor_outp(kPortSlotSelect, static_cast<int32_t>(~selected & kAllBits));
}
