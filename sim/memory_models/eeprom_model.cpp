/*
 * Plays the chip's side of a two-wire bus, one port write at a time. Write compares the line
 * levels before and after the new byte and turns the difference into a start, a stop, a clock rise
 * or a clock fall. Rises sample the data line; falls move the phase on and change what the chip
 * drives, and a full byte goes to TakeByte, which decides on the acknowledge. Write data waits in
 * a page buffer until OnStop commits it and begins the busy time that the next start checks.
 */
#include "memory_models/eeprom_model.h"

namespace {
// Bits of the byte written to 0xD800.
constexpr uint8_t kDataBit = 0x01;
constexpr uint8_t kDisableBit = 0x02;
constexpr uint8_t kClockBit = 0x04;
constexpr uint8_t kDriveBit = 0x08;
constexpr int kCpuVersionShift = 4;

constexpr uint8_t kDeviceMask = 0xFE;
constexpr uint8_t kDeviceAddress = 0xA0;
constexpr uint8_t kReadBit = 0x01;
constexpr uint8_t kBlockMask = 0x3F;  // 64 blocks of 256 bytes
constexpr uint16_t kPageSize = 64;
constexpr uint16_t kAddressMask = kEepromSize - 1;
}  // namespace

void EepromModel::Reset(const EepromDesc& description, uint8_t cpuVersion) {
  // With no bit set the drive is off and the clock counts as low, so the first write can cause a
  // clock rise but no start or stop.
  state_.written = 0;
  state_.slaveDataLow = false;
  state_.phase = kIdle;
  state_.pendingCount = 0;
  state_.busyUntil = 0;
  state_.fault = description.fault;
  state_.writeCycle = description.writeCycleAccesses;
  state_.cpuVersion = cpuVersion;
}

bool EepromModel::DataLevel() const {
  // Either side can pull the line low and neither can force it high: 0x0C pulls it low, while 0x04
  // leaves it to the chip.
  const bool masterLow = (state_.written & kDriveBit) != 0 && (state_.written & kDataBit) == 0;
  return !(masterLow || state_.slaveDataLow || state_.fault == EepromFault::kDataStuckLow);
}

EepromLines EepromModel::Lines() const {
  return {DataLevel(), (state_.written & kClockBit) != 0, (state_.written & kDriveBit) != 0};
}

bool EepromModel::Busy() const {
  return state_.fault == EepromFault::kStayBusy || clock_.ticks < state_.busyUntil;
}

uint8_t EepromModel::Read(uint16_t port) {
  if (port != kPortEepromLines) return 0xFF;
  // Version 3 with the line high reads as 0x31.
  return static_cast<uint8_t>((state_.cpuVersion << kCpuVersionShift) |
                              (DataLevel() ? kDataBit : 0));
}

void EepromModel::Write(uint16_t port, uint8_t value) {
  if (port != kPortEepromLines) return;
  // Both old levels must be taken before written is replaced, or no edge could be seen.
  const bool dataBefore = DataLevel();
  const bool clockBefore = (state_.written & kClockBit) != 0;
  state_.written = value;
  if ((value & kDisableBit) != 0 || state_.fault == EepromFault::kAbsent) {
    // A disabled or missing chip lets go of the line and forgets any transaction.
    state_.slaveDataLow = false;
    state_.phase = kIdle;
    state_.pendingCount = 0;
    return;
  }
  const bool clock = (value & kClockBit) != 0;
  const bool data = DataLevel();
  if (clock && clockBefore) {
    // A data edge while the clock is high is a start (falling) or a stop (rising).
    if (dataBefore && !data) OnStart();
    if (!dataBefore && data) OnStop();
  } else if (clock && !clockBefore) {
    OnClockRise();
  } else if (!clock && clockBefore) {
    OnClockFall();
  }
}

// The pointer survives a start, which makes random reads work: the controller sends the address
// bytes, starts again with the read bit set and reads from there.
void EepromModel::OnStart() {
  // A start without a stop abandons write data that was not yet committed.
  state_.pendingCount = 0;
  state_.pendingUsed.fill(false);
  state_.slaveDataLow = false;
  state_.bitCount = 0;
  state_.byteIndex = 0;
  // A busy chip leaves the line high, so the controller sees no acknowledge and can poll until one
  // comes.
  state_.phase = Busy() ? kIgnore : kReceive;
}

void EepromModel::OnStop() {
  state_.slaveDataLow = false;
  state_.phase = kIdle;
  // A stop after a read or after address bytes alone starts no write cycle.
  if (state_.pendingCount == 0) return;
  // Bytes of the page that were not sent keep their old contents.
  for (uint16_t i = 0; i < kPageSize; ++i) {
    if (state_.pendingUsed[i]) state_.data[state_.pendingPage + i] = state_.pending[i];
  }
  state_.pendingUsed.fill(false);
  state_.pendingCount = 0;
  state_.dirty = true;
  state_.busyUntil = clock_.ticks + state_.writeCycle;
}

void EepromModel::OnClockRise() {
  const bool data = DataLevel();
  if (state_.phase == kReceive) {
    state_.shift = static_cast<uint8_t>((state_.shift << 1) | (data ? 1 : 0));
    ++state_.bitCount;
  } else if (state_.phase == kAckIn) {
    state_.masterAcked = !data;
  }
}

void EepromModel::OnClockFall() {
  switch (state_.phase) {
    case kReceive:
      // Acting on the fall after the eighth rise makes the acknowledge appear while the clock is
      // low. The fall that ends a start condition finds bitCount 0 and passes.
      if (state_.bitCount == 8) TakeByte();
      break;
    case kAckOut:
      state_.slaveDataLow = false;
      if (state_.reading) {
        state_.phase = kTransmit;
        state_.shift = state_.data[state_.pointer];
        state_.bitCount = 0;
        LoadTransmitBit();
      } else {
        state_.phase = kReceive;
        state_.bitCount = 0;
        ++state_.byteIndex;
      }
      break;
    case kTransmit:
      ++state_.bitCount;
      if (state_.bitCount < 8) {
        LoadTransmitBit();
      } else {
        state_.slaveDataLow = false;
        state_.phase = kAckIn;
        // A sequential read continues at 0 after 0x3FFF.
        state_.pointer = static_cast<uint16_t>((state_.pointer + 1) & kAddressMask);
      }
      break;
    case kAckIn:
      // The controller acknowledged: go on with the next byte (a sequential read).
      if (state_.masterAcked) {
        state_.reading = true;
        state_.phase = kAckOut;
        // The first bit of the next byte must be on the line before the next rise, so the kAckOut
        // step runs within this same fall.
        OnClockFall();
      } else {
        state_.phase = kIgnore;
      }
      break;
    default:
      break;
  }
}

void EepromModel::LoadTransmitBit() {
  state_.slaveDataLow = ((state_.shift >> (7 - state_.bitCount)) & 1) == 0;
}

// A complete byte was clocked in: decide whether to acknowledge it and what it means.
void EepromModel::TakeByte() {
  const uint8_t byte = state_.shift;
  bool acknowledge = true;
  switch (state_.byteIndex) {
    case 0:
      // 0xA0 selects a write and 0xA1 a read; another address is ignored until the next start.
      acknowledge = (byte & kDeviceMask) == kDeviceAddress;
      state_.reading = (byte & kReadBit) != 0;
      break;
    case 1:
      // Address bytes 0x12 and 0x34 give 0x1234; the top two bits of the first are dropped.
      state_.pointer = static_cast<uint16_t>(((byte & kBlockMask) << 8) | (state_.pointer & 0xFF));
      break;
    case 2:
      state_.pointer = static_cast<uint16_t>((state_.pointer & 0xFF00) | byte);
      break;
    default: {
      // Write data fills the page buffer; the address wraps within the page, as in the chip.
      const uint16_t page = static_cast<uint16_t>(state_.pointer & ~(kPageSize - 1));
      const uint16_t offset = static_cast<uint16_t>(state_.pointer & (kPageSize - 1));
      state_.pendingPage = page;
      state_.pending[offset] = byte;
      state_.pendingUsed[offset] = true;
      if (state_.pendingCount < kPageSize) ++state_.pendingCount;
      // From pointer 0x007F the next byte goes to 0x0040, the start of the same page.
      state_.pointer = static_cast<uint16_t>(page | ((offset + 1) & (kPageSize - 1)));
      break;
    }
  }
  if (acknowledge) {
    state_.slaveDataLow = true;
    state_.phase = kAckOut;
  } else {
    state_.phase = kIgnore;
  }
}
