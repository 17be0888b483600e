// BrixSim.h functions of the memory models.
#include <algorithm>
#include <mutex>
#include <string>

#include "BrixSim.h"
#include "api/last_error.h"
#include "controller.h"
#include "description/names.h"

namespace {

using Guard = ControllerGuard;

// The contents of memory, or nullptr; size receives its length.
uint8_t* contentsOf(Controller& controller, int memory, size_t* size) {
  if (memory == BRIXSIM_MEMORY_SRAM) {
    *size = kSramSize;
    return controller.memories().sram().state().data.data();
  }
  if (memory == BRIXSIM_MEMORY_EEPROM) {
    *size = kEepromSize;
    return controller.memories().eeprom().state().data.data();
  }
  // For an unknown memory number size stays as the caller set it, so callers must test the pointer
  // before they use either.
  return nullptr;
}

bool inside(uint32_t address, size_t length, size_t size) {
  // Compares by subtraction because address + length could wrap around and pass. With size 100,
  // address 90 takes length 10 but not 11, and address 100 takes only length 0. The first test
  // keeps size - address from going below zero.
  return address <= size && length <= size - address;
}

}  // namespace

int brixsim_PeekMemory(int memory, uint32_t address, uint8_t* out, size_t length) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  size_t size = 0;
  const uint8_t* data = contentsOf(controller, memory, &size);
  // A null out is accepted only with length 0. A range that runs past the end is refused whole,
  // never copied in part.
  if (data == nullptr || (out == nullptr && length > 0) || !inside(address, length, size)) return 0;
  std::copy_n(data + address, length, out);
  return 1;
}

int brixsim_PokeMemory(int memory, uint32_t address, const uint8_t* data, size_t length) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  size_t size = 0;
  uint8_t* contents = contentsOf(controller, memory, &size);
  if (contents == nullptr || (data == nullptr && length > 0) || !inside(address, length, size)) {
    return 0;
  }
  std::copy_n(data, length, contents + address);
  // The copy writes the bytes directly, so the dirty flag of the same memory must be set here by
  // hand. The else branch can only be the EEPROM, since contentsOf gave nullptr for other numbers.
  if (memory == BRIXSIM_MEMORY_SRAM) {
    controller.memories().sram().state().dirty = true;
  } else {
    controller.memories().eeprom().state().dirty = true;
  }
  return 1;
}

int brixsim_SaveMemories(void) {
  std::string why;
  if (!Controller::Instance().SaveMemories(&why)) return lasterror_Fail(why);
  lasterror_Clear();
  return 1;
}

int brixsim_SetEepromFault(int fault) {
  if (!names_Known(kNameLists[BRIXSIM_NAMES_EEPROM_FAULT], fault)) return 0;
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  controller.memories().eeprom().SetFault(static_cast<EepromFault>(fault));
  return 1;
}

uint64_t brixsim_AccessCount(void) {
  Controller& controller = Controller::Instance();
  Guard guard(controller.mutex());
  return controller.clock().ticks;
}
