// Block access to the SRAM (paged port window) and the EEPROM (one bus transaction per byte),
// with the type and range checks. Each block holds its memory from first to last byte, against
// the threads of this process and every other process, so blocks of one memory never interleave.
#include "BrixSDK_CE.h"
#include "hw/hardware_sequence.h"
#include "hw/port_bus.h"
#include "memory/eeprom_bus.h"

namespace {

constexpr uint32_t kTypeSram = 0;
constexpr uint32_t kTypeEeprom = 1;
constexpr uint32_t kSramSize = 0x80000;

constexpr int32_t kPortSramPage = 0x700F;
constexpr int32_t kPortSramWindow = 0x7800;
constexpr int kSramPageShift = 11;
constexpr uint32_t kSramPageMask = 0xFF;
constexpr uint32_t kSramWindowMask = 0x7FF;

// A chip that never acknowledged (absent, disabled, or busy past the polling limit) fails the
// transfer with this code: no code names a bus failure, and the range codes would blame the
// caller's arguments.
constexpr uint32_t kEepromBusFailure = KOR_ERR_UNKNOWN;

enum class Direction { kRead, kWrite };

// Checks type, range and buffer; on failure sets the error and returns false. A missing buffer
// for a non-empty block fails like a block outside the memory: nothing is transferred.
bool checkBlock(uint32_t address, const uint8_t* buffer, uint32_t length, uint32_t type) {
  if (type != kTypeSram && type != kTypeEeprom) {
    kor_SetLastError(KOR_ERR_MEMORY_TYPE);
    return false;
  }
  const uint32_t size = type == kTypeSram ? kSramSize : kEepromSize;
  // Written as two comparisons so that address + length can never wrap around.
  if (address > size || length > size - address || (buffer == nullptr && length != 0)) {
    kor_SetLastError(type == kTypeSram ? KOR_ERR_SRAM_ADDRESS : KOR_ERR_EEPROM_ADDRESS);
    return false;
  }
  return true;
}

// A memory the port bus cannot reach fails with its code before any access: the SRAM with its
// address code (it has no other), the EEPROM as a chip that never acknowledges.
bool reachable(uint32_t type) {
  if (portbus_ReachesHardware()) return true;
  kor_SetLastError(type == kTypeSram ? KOR_ERR_SRAM_ADDRESS : kEepromBusFailure);
  return false;
}

void sramSelect(uint32_t address) {
  _kor_outp(kPortSramPage, static_cast<int32_t>((address >> kSramPageShift) & kSramPageMask));
}

int32_t sramPort(uint32_t address) {
  return kPortSramWindow + static_cast<int32_t>(address & kSramWindowMask);
}

// The page register is written before every byte, also when the page did not change.
void sramTransfer(uint32_t address, uint8_t* buffer, uint32_t length, Direction direction) {
  HardwareSequence sequence(SharedHardware::kSram);
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t at = address + i;
    sramSelect(at);
    if (direction == Direction::kRead) {
      buffer[i] = static_cast<uint8_t>(_kor_inp(sramPort(at)));
    } else {
      _kor_outp(sramPort(at), buffer[i]);
    }
  }
}

// Stops at the first byte the chip did not acknowledge; bytes before it are transferred.
bool eepromRead(uint32_t address, uint8_t* buffer, uint32_t length) {
  HardwareSequence sequence(SharedHardware::kEeprom);
  eeprom_BeginTransfer();
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t at = address + i;
    const int32_t byte = eeprom_ReadByte(at >> 8, at & 0xFF);
    if (byte < 0) return false;
    buffer[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

bool eepromWrite(uint32_t address, const uint8_t* buffer, uint32_t length) {
  HardwareSequence sequence(SharedHardware::kEeprom);
  eeprom_BeginTransfer();
  for (uint32_t i = 0; i < length; ++i) {
    if (!eeprom_WriteByte(address + i, buffer[i])) return false;
  }
  return true;
}

int32_t eepromResult(bool transferred) {
  if (transferred) return 1;
  kor_SetLastError(kEepromBusFailure);
  return 0;
}

}  // namespace

int32_t kor_ReadMemory(uint32_t address, uint8_t* buffer, uint32_t length, uint32_t type) {
  if (!checkBlock(address, buffer, length, type) || !reachable(type)) return 0;
  if (type == kTypeSram) {
    // An empty block reaches no port, so it holds no lock either.
    if (length > 0) sramTransfer(address, buffer, length, Direction::kRead);
    return 1;
  }
  return eepromResult(eepromRead(address, buffer, length));
}

int32_t kor_WriteMemory(uint32_t address, const uint8_t* buffer, uint32_t length, uint32_t type) {
  if (!checkBlock(address, buffer, length, type) || !reachable(type)) return 0;
  if (type == kTypeSram) {
    // The write direction only reads the buffer.
    if (length > 0) sramTransfer(address, const_cast<uint8_t*>(buffer), length, Direction::kWrite);
    return 1;
  }
  return eepromResult(eepromWrite(address, buffer, length));
}

uint32_t kor_GetMemorySize(uint32_t type) {
  if (type == kTypeSram) return kSramSize;
  if (type == kTypeEeprom) return kEepromSize;
  kor_SetLastError(KOR_ERR_MEMORY_TYPE);
  return 0;
}
