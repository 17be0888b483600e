/*
 * Plays the chip's side of the one-wire line from port writes alone, without a timer: each release
 * is measured against the tick of the last fall. A reset pulse opens the command phase, eight
 * pulse widths build the command, and Read ROM starts the transmit phase, where each fall sends
 * one bit. The chip's own pulls are stored as tick ranges that Level compares with the clock.
 */
#include "onewire/serial_number_chip.h"

namespace {
constexpr uint8_t kReleaseBit = 0x01;  // a written value with bit 0 clear drives the line low
constexpr uint8_t kReadRom = 0x33;
constexpr uint8_t kCorruptBit = 0x01;
}  // namespace

void SerialNumberChip::Reset(const SerialNumberDesc& description) {
  state_ = OneWireState{};
  state_.rom = description.rom;
  state_.badCrcReads = description.badCrcReads;
  state_.fault = description.fault;
}

void SerialNumberChip::SetFault(SerialNumberFault fault, uint32_t badCrcReads) {
  state_.fault = fault;
  state_.badCrcReads = badCrcReads;
}

bool SerialNumberChip::Level() const {
  if (state_.masterLow || state_.fault == SerialNumberFault::kShorted) return false;
  const uint64_t now = clock_.ticks;
  return !(now >= state_.slaveLowFrom && now < state_.slaveLowUntil);
}

uint8_t SerialNumberChip::Read(uint16_t port) {
  if (port != kPortOneWire) return 0xFF;
  return Level() ? 1 : 0;
}

void SerialNumberChip::Write(uint16_t port, uint8_t value) {
  if (port != kPortOneWire) return;
  const bool low = (value & kReleaseBit) == 0;
  // Repeating the present level is no edge; treating it as one would restart the pulse timing.
  if (low == state_.masterLow) return;
  state_.masterLow = low;
  if (state_.fault != SerialNumberFault::kNone) return;  // no chip answers
  if (low) {
    OnFall();
  } else {
    OnRelease();
  }
}

void SerialNumberChip::PullLow(uint64_t from, uint64_t ticks) {
  state_.slaveLowFrom = from;
  state_.slaveLowUntil = from + ticks;
}

// Each slot starts at the controller's falling edge; in a read slot the chip answers a 0 bit
// by holding the line low past the controller's sampling point.
void SerialNumberChip::OnFall() {
  state_.fallTick = clock_.ticks;
  if (state_.phase != kTransmit) return;
  // Bit 10, for example, is bit 2 of byte 1.
  const uint8_t byte = state_.sending[state_.bitCount / 8];
  if (((byte >> (state_.bitCount % 8)) & 1) == 0) PullLow(clock_.ticks, kHoldTicks);
  if (++state_.bitCount == 64) state_.phase = kDone;
}

void SerialNumberChip::OnRelease() {
  const uint64_t width = clock_.ticks - state_.fallTick;
  // Tested before the phase, so a reset restarts the exchange even in mid-transmission.
  if (width >= kResetTicks) {
    PullLow(clock_.ticks + kPresenceDelayTicks, kPresenceTicks);
    state_.phase = kCommand;
    state_.bitCount = 0;
    state_.command = 0;
    return;
  }
  if (state_.phase != kCommand) return;
  // A low of up to 15 ticks is a 1, one of 16 to 239 a 0.
  if (width <= kSampleTicks) state_.command |= static_cast<uint8_t>(1u << state_.bitCount);
  if (++state_.bitCount < 8) return;
  state_.bitCount = 0;
  if (state_.command != kReadRom) {
    state_.phase = kDone;
    return;
  }
  state_.phase = kTransmit;
  state_.sending = state_.rom;
  ++state_.readRomCount;
  if (state_.badCrcReads > 0) {
    --state_.badCrcReads;
    // Only the copy being sent is altered, so rom stays intact for later reads.
    state_.sending[7] ^= kCorruptBit;
  }
}
