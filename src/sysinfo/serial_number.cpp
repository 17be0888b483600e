// The serial number: the 64-bit identity of the one-wire chip on port 0xD802, read with Read ROM
// and checked by its CRC. All timing is counted port writes (delay units), so nothing is
// measured at run time.
#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "BrixSDK_CE.h"
#include "platform/kernel.h"
#include "platform/lasting.h"

namespace {

constexpr int32_t kPortOneWire = 0xD802;
constexpr uint8_t kRelease = 0x01;  // the line is pulled high
constexpr uint8_t kOpening = 0x03;  // between release and drive in every slot opening
constexpr uint8_t kDriveLow = 0x02;
constexpr uint8_t kLineBit = 0x01;

// One delay unit is three writes to the board watchdog register; the last value, 0, is the one
// that keeps that watchdog stopped.
constexpr int32_t kPortDelay = 0xD80A;
constexpr uint8_t kDelayPattern[] = {0x55, 0xAA, 0x00};

constexpr int kUnitsBeforeReset = 2;
constexpr int kUnitsResetLow = 96;
constexpr int kUnitsPresence = 16;
constexpr int kUnitsAfterPresence = 80;
constexpr int kUnitsShort = 1;
constexpr int kUnitsSlot = 12;
constexpr int kOpeningWrites = 3;  // each opening value is written three times

constexpr uint8_t kReadRom = 0x33;
constexpr int kRomBytes = 8;
constexpr int kAttempts = 100;
constexpr uint32_t kRetrySleepMs = 10;
constexpr uint8_t kCrcPolynomial = 0x8C;  // x^8 + x^5 + x^4 + 1, reflected

constexpr size_t kTextRoom = 17;

// One read attempt at a time: the bus has one line and one chip. Each attempt starts with a
// reset, so attempts of two threads may alternate, but never interleave. Never destroyed: a
// slot's callback may still read the number while the process exits.
Lasting<PlatformLock> gBusLockStorage;
PlatformLock& gBusLock = *gBusLockStorage;

void line(uint8_t value) {
  _kor_outp(kPortOneWire, value);
}

void delayUnits(int units) {
  for (int unit = 0; unit < units; ++unit) {
    for (uint8_t value : kDelayPattern) _kor_outp(kPortDelay, value);
  }
}

// Ends with the line low.
void openSlot() {
  for (uint8_t value : {kRelease, kOpening, kDriveLow}) {
    for (int write = 0; write < kOpeningWrites; ++write) line(value);
  }
}

void writeBit(bool one) {
  openSlot();
  if (one) {
    delayUnits(kUnitsShort);
    line(kRelease);
    delayUnits(kUnitsSlot);
  } else {
    delayUnits(kUnitsSlot);
    line(kRelease);
  }
}

bool readBit() {
  openSlot();
  line(kRelease);
  delayUnits(kUnitsShort);
  const bool one = (_kor_inp(kPortOneWire) & kLineBit) != 0;
  delayUnits(kUnitsSlot);
  return one;
}

void writeByte(uint8_t byte) {
  for (int bit = 0; bit < 8; ++bit) writeBit(((byte >> bit) & 1) != 0);
}

uint8_t readByte() {
  uint8_t byte = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (readBit()) byte = static_cast<uint8_t>(byte | (1u << bit));
  }
  return byte;
}

// The presence pulse is not sampled: the CRC tells whether a chip answered.
void reset() {
  line(kRelease);
  delayUnits(kUnitsBeforeReset);
  openSlot();
  delayUnits(kUnitsResetLow);
  line(kRelease);
  delayUnits(kUnitsPresence);
  delayUnits(kUnitsAfterPresence);
}

uint8_t crc8(const uint8_t* bytes, int count) {
  uint8_t crc = 0;
  for (int i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<uint8_t>((crc >> 1) ^ kCrcPolynomial)
                           : static_cast<uint8_t>(crc >> 1);
    }
  }
  return crc;
}

// True when the identity's CRC checks.
bool readAttempt(uint8_t* rom) {
  PlatformLockGuard guard(gBusLock);
  reset();
  writeByte(kReadRom);
  for (int i = 0; i < kRomBytes; ++i) rom[i] = readByte();
  return crc8(rom, kRomBytes) == 0;
}

}  // namespace

void kor_GetSerialNumber(char* text) {
  if (text == nullptr) return;
  uint8_t rom[kRomBytes] = {};
  for (int attempt = 1; !readAttempt(rom); ++attempt) {
    // The sleep gives up the processor without holding the bus.
    platform_Sleep(kRetrySleepMs);
    if (attempt == kAttempts) break;
  }
  std::snprintf(text, kTextRoom, "%02X%02X%02X%02X%02X%02X%02X%02X", rom[0], rom[1], rom[2], rom[3],
                rom[4], rom[5], rom[6], rom[7]);
}
