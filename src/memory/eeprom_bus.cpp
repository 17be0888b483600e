#include "memory/eeprom_bus.h"

#include "BrixSDK_CE.h"
#include "hw/hardware_sequence.h"

namespace {

constexpr int32_t kPortLines = 0xD800;
// Written after every line change with the same byte: a bus step is the pair of writes.
constexpr int32_t kPortStrobe = 0xD8FF;

// Bits of the shadow byte.
constexpr uint8_t kData = 0x01;     // data level driven by the controller
constexpr uint8_t kDisable = 0x02;  // EEPROM disabled; changed only by kor_EnableEEPROM
constexpr uint8_t kClock = 0x04;
constexpr uint8_t kDrive = 0x08;  // the controller drives the data line (else released)
constexpr uint8_t kReadData = 0x01;

constexpr uint8_t kDeviceWrite = 0xA0;
constexpr uint8_t kDeviceRead = 0xA1;
constexpr int kPollAttempts = 10000;
constexpr uint32_t kBlocks = 64;
constexpr uint32_t kOffsets = 256;

// Clock pulses that take the chip through what is left of a byte and its acknowledge.
constexpr int kFreeingPulses = 9;

// The last byte written to port 0xD800, and whether the last acknowledge read found none.
uint8_t gShadow = 0;
bool gNoAck = false;
// Whether the bus was freed since the transfer began (eeprom_FreeBus).
bool gBusFreed = false;

void update() {
  _kor_outp(kPortLines, gShadow);
  _kor_outp(kPortStrobe, gShadow);
}

void set(uint8_t bits) {
  gShadow = static_cast<uint8_t>(gShadow | bits);
}
void clear(uint8_t bits) {
  gShadow = static_cast<uint8_t>(gShadow & ~bits);
}

// Raises the clock, unless a missing acknowledge suspended clocking.
void clockHighIfAcked() {
  if (gNoAck) return;
  set(kClock);
  update();
}

void clockLowIfAcked() {
  if (gNoAck) return;
  clear(kClock);
  update();
}

bool dataLine() {
  return (_kor_inp(kPortLines) & kReadData) != 0;
}

// Sends byte and reads its acknowledge; true when the chip acknowledged.
bool sendAcked(uint8_t byte) {
  eeprom_SendByte(byte);
  eeprom_ReadAck();
  return !gNoAck;
}

}  // namespace

void eeprom_Start() {
  set(kDrive);
  update();
  set(kData);
  update();
  clockHighIfAcked();
  // assert: clock high, data high; the data edge below is the start condition
  clear(kData);
  gNoAck = false;
  update();
  clockLowIfAcked();
}

void eeprom_Stop() {
  clear(kData);
  update();
  clockHighIfAcked();
  set(kData);
  update();
}

void eeprom_SendByte(uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    if (((byte >> bit) & 1) != 0) {
      set(kData);
    } else {
      clear(kData);
    }
    update();
    clockHighIfAcked();
    clockLowIfAcked();
  }
}

void eeprom_ReadAck() {
  clear(kDrive);
  update();
  clockHighIfAcked();
  gNoAck = dataLine();
  // After a missing acknowledge the clock stays high.
  clockLowIfAcked();
  set(kDrive);
  update();
}

uint8_t eeprom_ReceiveByte() {
  clear(kDrive);
  update();
  uint8_t result = 0;
  for (int bit = 0; bit < 8; ++bit) {
    clockHighIfAcked();
    result = static_cast<uint8_t>((result << 1) | (dataLine() ? 1 : 0));
    clockLowIfAcked();
  }
  set(kDrive);
  update();
  return result;
}

void eeprom_WaitReady(uint8_t device) {
  if (gNoAck) return;
  for (int attempt = 0; attempt < kPollAttempts; ++attempt) {
    gNoAck = false;
    eeprom_Start();
    if (sendAcked(device)) return;
  }
}

namespace {

// Frees the bus before the first byte operation of a transfer: another program may have ended
// in the middle of one since this program's last transfer. False when the data line stays low.
bool freeBusOnce() {
  return gBusFreed || eeprom_FreeBus();
}

}  // namespace

bool eeprom_FreeBus() {
  gBusFreed = true;
  clear(kDrive | kClock);
  update();
  // The line is read before each pulse and once after the last: a chip cut in its acknowledge of
  // a read address, about to send a zero byte, holds it low for all nine pulses.
  for (int pulse = 0; !dataLine(); ++pulse) {
    if (pulse == kFreeingPulses) return false;
    set(kClock);
    update();
    clear(kClock);
    update();
  }
  set(kDrive | kData);
  update();
  set(kClock);
  update();
  // A start and at once a stop, with no clock pulse between: the chip drops any transfer, and
  // no bit is clocked that a bus analyser would take for the start of a byte.
  clear(kData);
  update();
  set(kData);
  update();
  return true;
}

void eeprom_BeginTransfer() {
  gNoAck = false;
  gBusFreed = false;
}

int32_t eeprom_ReadByte(uint32_t block, uint32_t offset) {
  if (block >= kBlocks) return kEepromBadBlock;
  if (offset >= kOffsets) return kEepromBadOffset;
  if (!freeBusOnce()) return kEepromNoAcknowledge;
  eeprom_WaitReady(kDeviceWrite);
  bool acked = !gNoAck;
  acked = sendAcked(static_cast<uint8_t>(block)) && acked;
  acked = sendAcked(static_cast<uint8_t>(offset)) && acked;
  // Data high, then clock high: the start below is a repeated start.
  set(kData);
  update();
  clockHighIfAcked();
  eeprom_Start();
  acked = sendAcked(kDeviceRead) && acked;
  const uint8_t byte = eeprom_ReceiveByte();
  eeprom_Stop();
  return acked ? byte : kEepromNoAcknowledge;
}

bool eeprom_WriteByte(uint32_t address, uint8_t value) {
  if (address >= kEepromSize) return true;
  if (!freeBusOnce()) return false;
  eeprom_WaitReady(kDeviceWrite);
  bool acked = !gNoAck;
  acked = sendAcked(static_cast<uint8_t>(address >> 8)) && acked;
  acked = sendAcked(static_cast<uint8_t>(address & 0xFF)) && acked;
  acked = sendAcked(value) && acked;
  eeprom_Stop();
  // The chip's internal write cycle is waited out by the next operation's polling.
  return acked;
}

void kor_EnableEEPROM(int32_t enable) {
  HardwareSequence sequence(SharedHardware::kEeprom);
  if (enable != 0) {
    clear(kDisable);
  } else {
    set(kDisable);
  }
  _kor_outp(kPortLines, gShadow);
}
