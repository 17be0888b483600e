#include "backplane/backplane.h"

namespace {
constexpr uint8_t kSlotCodeBits = 0x07;
// The register reads unused upper bits high.
constexpr uint8_t kSlotCodeUnusedBits = 0xF8;
}  // namespace

void Backplane::Reset(const BackplaneDesc& description) {
  registers_ = BackplaneRegisters{};
  registers_.slotCode = description.slotCode;
  registers_.version = description.version;
  registers_.dipSwitch = description.dipSwitch;
  registers_.batteryPort = description.batteryPort;
  registers_.written.slotSelect = 0xFF;
}

uint8_t Backplane::Read(uint16_t port) {
  BrixSimBackplaneState& written = registers_.written;
  switch (port) {
    case kPortVersion:
      return registers_.version;
    case kPortDipSwitch:
      return static_cast<uint8_t>(~registers_.dipSwitch);
    case kPortPresence:
      return slots_.PresenceBits();
    case kPortEnable0:
      return written.enable[0];
    case kPortEnable1:
      return written.enable[1];
    case kPortEnable2:
      return written.enable[2];
    case kPortBattery:
      return registers_.batteryPort;
    case kPortMask:
      return written.mask;
    case kPortSlotCode:
      return static_cast<uint8_t>(kSlotCodeUnusedBits | (registers_.slotCode & kSlotCodeBits));
    default:
      return 0xFF;
  }
}

void Backplane::Write(uint16_t port, uint8_t value) {
  BrixSimBackplaneState& written = registers_.written;
  switch (port) {
    case kPortDipSwitch:
      written.dipWrite = value;
      break;
    case kPortSlotSelect:
      written.slotSelect = value;
      break;
    case kPortEndOfInterrupt:
      ++written.eoiCount;
      break;
    case kPortRetrigger:
      written.retrigger = value;
      break;
    case kPortEnable0:
      written.enable[0] = value;
      break;
    case kPortEnable1:
      written.enable[1] = value;
      break;
    case kPortEnable2:
      written.enable[2] = value;
      break;
    case kPortMask:
      written.mask = value;
      break;
    default:
      break;
  }
}
