/*
 * Drives the chip through an index and data port pair, where each register access first writes the
 * register number; a caller enters configuration mode, selects a device, accesses its registers
 * and exits.
 */
#include "hw/superio.h"

#include "BrixSDK_CE.h"

namespace {

constexpr uint8_t kEnterKey[] = {0x87, 0x01, 0x55, 0x55};
constexpr uint8_t kExitConfigMode = 0x02;

}  // namespace

void superio_Enter() {
  for (uint8_t byte : kEnterKey) _kor_outp(kPortSuperIoIndex, byte);
}

void superio_Exit() {
  superio_Write(kSuperIoRegConfigControl, kExitConfigMode);
}

void superio_Select(uint8_t device) {
  superio_Write(kSuperIoRegLogicalDevice, device);
}

uint8_t superio_Read(uint8_t reg) {
  _kor_outp(kPortSuperIoIndex, reg);
  return static_cast<uint8_t>(_kor_inp(kPortSuperIoData));
}

void superio_Write(uint8_t reg, uint8_t value) {
  _kor_outp(kPortSuperIoIndex, reg);
  _kor_outp(kPortSuperIoData, value);
}

// Two separate accesses, each with its own index write: bytes 0x0A and 0x20 give 0x0A20.
uint16_t superio_ReadWord(uint8_t highReg) {
  const uint8_t high = superio_Read(highReg);
  const uint8_t low = superio_Read(static_cast<uint8_t>(highReg + 1));
  return static_cast<uint16_t>((high << 8) | low);
}

uint16_t superio_ReadChipId() {
  return superio_ReadWord(kSuperIoRegChipIdHigh);
}
