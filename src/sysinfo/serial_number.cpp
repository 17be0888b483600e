// The serial number: the 64-bit identity of the one-wire chip on port 0xD802, read with Read ROM
// and checked by its CRC. All timing is counted port writes (delay units), so nothing is
// measured at run time.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "BrixSDK_CE.h"
#include "hw/port_bus.h"
#include "hw/watchdog_register.h"
#include "platform/kernel.h"

namespace {

constexpr int32_t kPortOneWire = 0xD802;
constexpr uint8_t kRelease = 0x01;  // the line is pulled high
constexpr uint8_t kOpening = 0x03;  // between release and drive in every slot opening
constexpr uint8_t kDriveLow = 0x02;
constexpr uint8_t kLineBit = 0x01;

// One delay unit is three writes to the board watchdog register, which the attempt borrows.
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
// No code names a bus failure; the EEPROM's missing acknowledge stores the same one.
constexpr uint32_t kErrReadFailed = KOR_ERR_UNKNOWN;

constexpr size_t kTextRoom = 17;

void line(uint8_t value) {
  _kor_outp(kPortOneWire, value);
}

void delayUnits(int units) {
  for (int unit = 0; unit < units; ++unit) {
    for (uint8_t value : kDelayPattern) _kor_outp(kPortBoardWatchdog, value);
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

// A line held low reads as eight zero bytes, whose CRC checks; no chip carries that identity.
bool validIdentity(const uint8_t* rom) {
  const bool allZero = std::all_of(rom, rom + kRomBytes, [](uint8_t byte) { return byte == 0; });
  return !allZero && crc8(rom, kRomBytes) == 0;
}

// True when a valid identity was read. The delay units overwrite the board watchdog register,
// so the attempt borrows it: the loan's lock also keeps the bus to one attempt at a time, and
// the watchdog's setting is back before the attempt returns. Each attempt starts with a reset,
// so attempts of two threads may alternate, but never interleave.
bool readAttempt(uint8_t* rom) {
  WatchdogRegisterLoan loan;
  reset();
  writeByte(kReadRom);
  for (int i = 0; i < kRomBytes; ++i) rom[i] = readByte();
  return validIdentity(rom);
}

}  // namespace

// Without a port bus that reaches the chip there is nothing to read: an empty text at once,
// rather than the retries and the all-0xFF number a silent line would give.
void kor_GetSerialNumber(char* text) {
  if (text == nullptr) return;
  if (!portbus_ReachesHardware()) {
    text[0] = '\0';
    kor_SetLastError(kErrReadFailed);
    return;
  }
  uint8_t rom[kRomBytes] = {};
  bool valid = false;
  for (int attempt = 0; attempt < kAttempts && !valid; ++attempt) {
    valid = readAttempt(rom);
    // The sleep gives up the processor without holding the bus or the watchdog register.
    if (!valid) platform_Sleep(kRetrySleepMs);
  }
  // The text still shows what the last attempt read; the last error tells it from a number.
  if (!valid) kor_SetLastError(kErrReadFailed);
  std::snprintf(text, kTextRoom, "%02X%02X%02X%02X%02X%02X%02X%02X", rom[0], rom[1], rom[2], rom[3],
                rom[4], rom[5], rom[6], rom[7]);
}
