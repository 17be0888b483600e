// BrixSim.h functions of the serial-number chip.
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "BrixSim.h"
#include "controller.h"
#include "description/names.h"
#include "onewire/crc8.h"

namespace {
using Guard = ControllerGuard;
}

int brixsim_SetSerialNumber(const char* id) {
  if (id == nullptr) return 0;
  const size_t length = std::strlen(id);
  // 14 digits are seven bytes, and the CRC is worked out below; 16 digits bring their own eighth
  // byte, which is taken as given and not compared with the CRC.
  if (length != 14 && length != 16) return 0;
  for (size_t i = 0; i < length; ++i) {
    // With every character known to be a hex digit, std::stoul below cannot throw. The cast is
    // needed because isxdigit is undefined for negative char values.
    if (std::isxdigit(static_cast<unsigned char>(id[i])) == 0) return 0;
  }
  std::array<uint8_t, 8> rom{};
  for (size_t i = 0; i < length / 2; ++i) {
    // Two digits make one byte in the order written: in an id starting 1A2B, rom[0] becomes 26 and
    // rom[1] becomes 43.
    rom[i] = static_cast<uint8_t>(std::stoul(std::string(id + 2 * i, 2), nullptr, 16));
  }
  if (length == 14) rom[7] = onewire_Crc8(rom.data(), 7);
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.serialNumberChip().SetRom(rom);
  return 1;
}

int brixsim_SetSerialNumberFault(int fault, uint32_t badCrcReads) {
  if (!names_Known(kNameLists[BRIXSIM_NAMES_SERIAL_FAULT], fault)) return 0;
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.serialNumberChip().SetFault(static_cast<SerialNumberFault>(fault), badCrcReads);
  return 1;
}

uint32_t brixsim_SerialNumberReads(void) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  return controller.serialNumberChip().state().readRomCount;
}
