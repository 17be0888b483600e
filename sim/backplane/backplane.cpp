/*
 * Models the backplane's port registers and decides when a slot's interrupt reaches the program.
 * RaiseInterrupt marks a slot pending under its trigger type, and Deliver signals the slot's event
 * once the enable bits, the mask and the armed bits all allow it. Delivery disarms the slot; the
 * program must then clear the interrupt and write the end of interrupt, in that order, before the
 * slot can signal again. The methods share registers_ and take no lock themselves.
 */
#include "backplane/backplane.h"

namespace {
constexpr uint8_t kSlotCodeBits = 0x07;
// The register reads unused upper bits high.
constexpr uint8_t kSlotCodeUnusedBits = 0xF8;
// One bit per slot, with slot 0 in the lowest bit.
constexpr uint8_t kAllSlots = 0xFF;
}  // namespace

// Loads the values that come from the description, then leaves the rest to Restart.
void Backplane::Reset(const BackplaneDesc& description) {
  registers_ = BackplaneRegisters{};
  registers_.slotCode = description.slotCode;
  registers_.version = description.version;
  registers_.dipSwitch = description.dipSwitch;
  registers_.batteryPort = description.batteryPort;
  Restart();
}

// Resets what the program wrote and the interrupt state with its counters, but keeps the
// description's values such as the slot code and the DIP switch.
void Backplane::Restart() {
  registers_.written = BrixSimBackplaneState{};
  registers_.written.slotSelect = 0xFF;
  registers_.interrupts = BrixSimInterruptState{};
  // Slots must start armed, since Deliver passes over a slot that is not.
  registers_.interrupts.armed = kAllSlots;
  registers_.acknowledged = 0;
}

uint8_t Backplane::Read(uint16_t port) {
  BrixSimBackplaneState& written = registers_.written;
  switch (port) {
    case kPortBackplaneVersion:
      return registers_.version;
    case kPortDipSwitch:
      // The port shows the switch inverted: a stored 0x05 reads as 0xFA.
      return static_cast<uint8_t>(~registers_.dipSwitch);
    case kPortPresence:
      return slots_.PresenceBits();
    case kPortInterruptEnable0:
      return written.enable[0];
    case kPortInterruptEnable1:
      return written.enable[1];
    case kPortInterruptEnable2:
      return written.enable[2];
    case kPortBattery:
      return registers_.batteryPort;
    case kPortInterruptMask:
      return written.mask;
    case kPortSlotCode:
      // A slot code of 5 reads as 0xFD.
      return static_cast<uint8_t>(kSlotCodeUnusedBits | (registers_.slotCode & kSlotCodeBits));
    default:
      // Ports without a case read 0xFF, among them some that only Write handles, such as
      // kPortSlotSelect.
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
      EndOfInterrupt();
      break;
    case kPortRetrigger:
      written.retrigger = value;
      break;
    case kPortInterruptEnable0:
      written.enable[0] = value;
      // A newly enabled slot may already be pending, so each write to an enable or mask register
      // tries delivery at once.
      Deliver();
      break;
    case kPortInterruptEnable1:
      written.enable[1] = value;
      Deliver();
      break;
    case kPortInterruptEnable2:
      written.enable[2] = value;
      Deliver();
      break;
    case kPortInterruptClear0:
      Clear(0, value);
      break;
    case kPortInterruptClear1:
      Clear(1, value);
      break;
    case kPortInterruptClear2:
      Clear(2, value);
      break;
    case kPortInterruptMask:
      written.mask = value;
      Deliver();
      break;
    default:
      break;
  }
}

// Neither argument is checked before it is used as an index. Raising a slot twice before it is
// cleared counts two raises but leaves one pending bit.
void Backplane::RaiseInterrupt(int slot, int triggerType) {
  registers_.interrupts.pending[triggerType] |= static_cast<uint8_t>(1u << slot);
  ++registers_.interrupts.raised[slot];
  Deliver();
}

// Clears only the given type's pending bits, while the acknowledgement is shared by all types. A
// value of 0x05 covers slots 0 and 2 and is counted even if they were not pending.
void Backplane::Clear(int triggerType, uint8_t slots) {
  BrixSimInterruptState& interrupts = registers_.interrupts;
  interrupts.pending[triggerType] &= static_cast<uint8_t>(~slots);
  registers_.acknowledged |= slots;
  for (int slot = 0; slot < kSimSlots; ++slot) {
    if ((slots & (1u << slot)) != 0) ++interrupts.cleared[slot];
  }
}

void Backplane::EndOfInterrupt() {
  // Re-arms the slots acknowledged since their delivery; an interrupt raised again in the
  // meantime is pending and is delivered at once.
  registers_.interrupts.armed |= registers_.acknowledged;
  // Emptied so that the next end of interrupt re-arms only slots cleared after this one.
  registers_.acknowledged = 0;
  Deliver();
}

void Backplane::Deliver() {
  BrixSimInterruptState& interrupts = registers_.interrupts;
  const BrixSimBackplaneState& written = registers_.written;
  uint8_t active = 0;
  for (int type = 0; type < BRIXSIM_TRIGGER_TYPES; ++type) {
    // Each type is filtered by its own enable bits and then merged, so a slot pending under two
    // types is signalled once.
    active |= interrupts.pending[type] & written.enable[type];
  }
  // With active 0x06, mask 0x0E and armed 0x05, due is 0x04: only slot 2 is signalled.
  const uint8_t due = active & written.mask & interrupts.armed;
  for (int slot = 0; slot < kSimSlots; ++slot) {
    if ((due & (1u << slot)) == 0) continue;
    // The pending bit stays set until Clear, so without disarming the slot every further Deliver
    // would signal it again.
    interrupts.armed &= static_cast<uint8_t>(~(1u << slot));
    ++interrupts.delivered[slot];
    events_.Signal(slot);
  }
}
