/*
 * Answers port accesses as a chip with an index and data port pair, a refresh port and a GPIO
 * port. Index writes feed TakeKey until the key is complete; after that they pick the register
 * that data accesses reach through ReadRegister and WriteRegister, until a control register write
 * ends the mode. The refresh and GPIO ports answer in either mode. Time is only accumulated in the
 * countdown, and RemainingMs sets it against the current registers on demand.
 */
#include "watchdog_models/superio_chip.h"

#include "BrixSim.h"

namespace {

constexpr uint8_t kKey[] = {0x87, 0x01, 0x55, 0x55};
constexpr uint8_t kFloating = 0xFF;

constexpr uint8_t kSuperIoRegConfigControl = 0x02;
constexpr uint8_t kExitConfigMode = 0x02;
constexpr uint8_t kSuperIoRegLogicalDevice = 0x07;
constexpr uint8_t kSuperIoRegChipIdHigh = 0x20;
constexpr uint8_t kSuperIoRegChipIdLow = 0x21;
constexpr uint8_t kFirstDeviceRegister = 0x30;
constexpr uint8_t kSuperIoRegActivate = 0x30;
constexpr uint8_t kActive = 0x01;
constexpr uint8_t kSuperIoRegBaseHigh = 0x60;
constexpr uint8_t kSuperIoRegBaseLow = 0x61;
constexpr uint8_t kSuperIoRegGpioBaseHigh = 0x62;
constexpr uint8_t kSuperIoRegGpioBaseLow = 0x63;
constexpr uint8_t kUnitSeconds = 0x80;
static_assert(kUnitSeconds == BRIXSIM_SUPERIO_UNIT_SECONDS,
              "the unit bit is the one BrixSim.h shows");
constexpr uint8_t kDeviceMask = 0x0F;

constexpr uint8_t kRefreshDevice = 9;

constexpr uint64_t kMsPerSecond = 1000;
constexpr uint64_t kMsPerMinute = 60000;

// The rotary switch on the GPIO data port: switch bit 0 on pin 4, bit 1 on pin 3, bit 2 on
// pin 2, bit 3 on pin 1, each low when on. The other pins are pulled high.
constexpr uint8_t kUnusedPins = 0xE1;
constexpr int kSwitchPins[] = {4, 3, 2, 1};

bool isBaseRegister(uint8_t device, uint8_t reg) {
  return (device == kRefreshDevice && (reg == kSuperIoRegBaseHigh || reg == kSuperIoRegBaseLow)) ||
         (device == kSuperIoDeviceGpioWatchdog &&
          (reg == kSuperIoRegGpioBaseHigh || reg == kSuperIoRegGpioBaseLow));
}

}  // namespace

void SuperIoChip::Reset(const SuperIoDesc& description) {
  state_.description = description;
  // Must come before PowerOn, which carries the switch position over from the state it clears.
  state_.rotarySwitch = description.rotarySwitch;
  PowerOn();
}

void SuperIoChip::PowerOn() {
  // The switch is a knob on the board: a restart does not move it.
  const uint8_t rotary = state_.rotarySwitch;
  // A copy, because the assignment below wipes the description too.
  const SuperIoDesc description = state_.description;
  state_ = SuperIoState{};
  state_.rotarySwitch = rotary;
  state_.description = description;
  // These bytes serve read-back only: Read compares ports with the description, not with the
  // registers.
  uint8_t* refresh = state_.devices[kRefreshDevice];
  refresh[kSuperIoRegBaseHigh] = static_cast<uint8_t>(state_.description.refreshPort >> 8);
  refresh[kSuperIoRegBaseLow] = static_cast<uint8_t>(state_.description.refreshPort);
  uint8_t* watchdog = state_.devices[kSuperIoDeviceGpioWatchdog];
  watchdog[kSuperIoRegGpioBaseHigh] = static_cast<uint8_t>(state_.description.gpioPort >> 8);
  watchdog[kSuperIoRegGpioBaseLow] = static_cast<uint8_t>(state_.description.gpioPort);
}

uint8_t SuperIoChip::Read(uint16_t port) {
  if (port == kPortSuperIoIndex) return state_.configMode ? state_.index : kFloating;
  if (port == kPortSuperIoData) {
    return state_.configMode ? ReadRegister(state_.index) : kFloating;
  }
  if (port == state_.description.refreshPort) {
    state_.countdown.Restart();
    ++state_.refreshes;
    return 0;
  }
  if (port == state_.description.gpioPort) return RotaryPort();
  return kFloating;
}

// Writes to the refresh and GPIO ports, and data writes outside configuration mode, have no
// effect.
void SuperIoChip::Write(uint16_t port, uint8_t value) {
  if (port == kPortSuperIoIndex) {
    if (state_.configMode) {
      state_.index = value;
    } else {
      TakeKey(value);
    }
  } else if (port == kPortSuperIoData && state_.configMode) {
    WriteRegister(state_.index, value);
  }
}

void SuperIoChip::TakeKey(uint8_t value) {
  if (value == kKey[state_.keyStep]) {
    ++state_.keyStep;
  } else {
    // A wrong byte may itself begin a new key: after 0x87, 0x87 the step is 1, not 0, so 0x01,
    // 0x55, 0x55 still completes it.
    state_.keyStep = value == kKey[0] ? 1 : 0;
  }
  if (state_.keyStep == sizeof kKey) {
    // Back to zero at once, so the step never indexes past the key and the next entry needs all
    // four bytes.
    state_.keyStep = 0;
    state_.configMode = true;
  }
}

uint8_t SuperIoChip::ReadRegister(uint8_t reg) const {
  switch (reg) {
    case kSuperIoRegLogicalDevice:
      return state_.device;
    case kSuperIoRegChipIdHigh:
      return static_cast<uint8_t>(state_.description.chipId >> 8);
    case kSuperIoRegChipIdLow:
      return static_cast<uint8_t>(state_.description.chipId);
    default:
      break;
  }
  if (reg < kFirstDeviceRegister) return state_.global[reg];
  // The device register reads back whole, but only its low four bits select: 0x17 reaches device
  // 7. The mask also keeps the index inside the 16 rows.
  return state_.devices[state_.device & kDeviceMask][reg];
}

void SuperIoChip::WriteRegister(uint8_t reg, uint8_t value) {
  const uint8_t device = state_.device & kDeviceMask;
  if (reg == kSuperIoRegConfigControl) {
    if ((value & kExitConfigMode) != 0) state_.configMode = false;
    return;
  }
  if (reg == kSuperIoRegLogicalDevice) {
    state_.device = value;
    return;
  }
  if (reg == kSuperIoRegChipIdHigh || reg == kSuperIoRegChipIdLow) return;
  if (reg < kFirstDeviceRegister) {
    state_.global[reg] = value;
    return;
  }
  if (isBaseRegister(device, reg)) return;
  // Where the description forbids activation, only bit 0 is lost: a written 0x03 is stored as
  // 0x02, so a read-back shows the device inactive.
  if (device == kRefreshDevice && reg == kSuperIoRegActivate &&
      !state_.description.refreshDeviceActivates) {
    value = static_cast<uint8_t>(value & ~kActive);
  }
  state_.devices[device][reg] = value;
  // A new time-out counts from now; otherwise the time already elapsed would be taken off it.
  if (device == kSuperIoDeviceGpioWatchdog && reg == kSuperIoRegWatchdogTimeout)
    state_.countdown.Restart();
}

uint64_t SuperIoChip::RemainingMs() const {
  const uint8_t* watchdog = state_.devices[kSuperIoDeviceGpioWatchdog];
  const uint64_t unit =
      (watchdog[kSuperIoRegWatchdogConfig] & kUnitSeconds) != 0 ? kMsPerSecond : kMsPerMinute;
  // A time-out of 5 gives 5000 ms with the seconds bit set and 300000 ms without it.
  return state_.countdown.Remaining(watchdog[kSuperIoRegWatchdogTimeout] * unit);
}

// Starts with the switch pins low and raises the pin of each bit that is off: position 5 raises
// pins 3 and 1, giving 0xEB.
uint8_t SuperIoChip::RotaryPort() const {
  uint8_t value = kUnusedPins;
  for (int bit = 0; bit < 4; ++bit) {
    if ((state_.rotarySwitch & (1u << bit)) == 0)
      value |= static_cast<uint8_t>(1u << kSwitchPins[bit]);
  }
  return value;
}
