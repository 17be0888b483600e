// BrixSim.h facts for the front panel: what the slots and lines hold, the identity, memory sizes
// and each module line's recent traffic.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "BrixSim.h"
#include "controller.h"
#include "copy_cut.h"
#include "description/names.h"
#include "module_catalog.h"
#include "module_models/module_line.h"

namespace {

// Addresses run from 0 to 255, so each of them fits the uint8_t that brixsim_LineModules writes.
constexpr int kAddressesPerLine = 256;

// Null when the line's peer is of another type, which is how callers tell module lines from the
// rest. The pointer owns nothing: callers hold the line's shared_ptr for as long as they use it.
ModuleLinePeer* modulePeer(const SerialLine& line) {
  return dynamic_cast<ModuleLinePeer*>(line.peer().get());
}

// The COM number of the SX modules' internal line; 0 when no slot holds an SX module.
int sxLineOf(Controller& controller) {
  // This lock ends with the function, so brixsim_ModuleLines goes on to the list of serial lines
  // without holding it.
  ControllerGuard guard(controller.mutex());
  for (int slot = 0; slot < kSimSlots; ++slot) {
    if (controller.modules().Sx(slot) != nullptr) return controller.modules().sxCom();
  }
  return 0;
}

}  // namespace

// The count follows from the slot code in the backplane's registers, not from kSimSlots, which is
// the upper bound that the loops here use.
int brixsim_SlotCount(void) {
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  return description_SlotCount(controller.backplane().registers().slotCode);
}

// Returns 0, with info untouched, for a slot out of range or a null info. An empty slot is still a
// success: it returns 1 with the id set and the other fields zeroed.
int brixsim_GetSlotInfo(int slot, BrixSimSlotInfo* info) {
  if (slot < 0 || slot >= kSimSlots || info == nullptr) return 0;
  *info = BrixSimSlotInfo{};
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  const SlotState& state = controller.slots().slot(slot);
  info->id = state.id;
  // The module lookup is asked before the slot's own kind, so a slot with an SX module is reported
  // as SX whatever its state says.
  if (controller.modules().Sx(slot) != nullptr) {
    info->kind = BRIXSIM_SLOT_SX;
  } else if (state.kind == SlotKind::kParallel) {
    info->kind = BRIXSIM_SLOT_PARALLEL;
    info->inputs = state.inputs;
    info->outputs = state.outputs;
    // An id that the catalogue lacks still gives a parallel slot with its present inputs and
    // outputs; only the channel counts stay 0 and the model name empty.
    if (const CatalogEntry* entry = catalog_Find(state.id)) {
      info->inputCount = entry->inputs;
      info->outputCount = entry->outputs;
      catalog_ModelName(entry, info->model, sizeof info->model);
    }
  }
  return 1;
}

// Returns how many module lines there are, not how many were written, so a caller can pass null
// first to learn the room needed. With three lines and max 2, two numbers are written and 3 is
// returned.
size_t brixsim_ModuleLines(int* coms, size_t max) {
  Controller& controller = Controller::Instance();
  const int sxLine = sxLineOf(controller);
  size_t count = 0;
  // The lines come in ascending numbers.
  for (const std::shared_ptr<SerialLine>& line : controller.serialLines().List()) {
    // The SX modules' internal line has a module peer too, but it is not one of the remote lines,
    // so it is left out by its number.
    if (modulePeer(*line) == nullptr || line->number() == sxLine) continue;
    if (coms != nullptr && count < max) coms[count] = line->number();
    ++count;
  }
  return count;
}

// Counts in the same way as brixsim_ModuleLines: the result may exceed max, and a null addresses
// only counts. The addresses come out in ascending order.
size_t brixsim_LineModules(int com, uint8_t* addresses, size_t max) {
  if (com < 1) return 0;
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  size_t count = 0;
  for (int address = 0; address < kAddressesPerLine; ++address) {
    if (controller.modules().Remote(com, address) == nullptr) continue;
    if (addresses != nullptr && count < max) addresses[count] = static_cast<uint8_t>(address);
    ++count;
  }
  return count;
}

// Returns -1 when no module is found at that line and address.
int brixsim_ModuleGetFault(int com, int address) {
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  const IoModule* module = controller.modules().Find(com, address);
  return module != nullptr ? static_cast<int>(module->fault) : -1;
}

// Either pointer may be null when the caller wants only the other fault.
void brixsim_GetChipFaults(int* eeprom, int* serialNumber) {
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  if (eeprom != nullptr) *eeprom = static_cast<int>(controller.memories().eeprom().state().fault);
  if (serialNumber != nullptr) {
    *serialNumber = static_cast<int>(controller.serialNumberChip().state().fault);
  }
}

void brixsim_GetIdentity(BrixSimIdentity* identity) {
  if (identity == nullptr) return;
  *identity = BrixSimIdentity{};
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  const std::array<uint8_t, 8>& rom = controller.serialNumberChip().state().rom;
  for (size_t i = 0; i < rom.size(); ++i) {
    // Each byte writes two digits and a terminator, and the next byte overwrites that terminator.
    // Bytes 0x01 and 0xAB give "01AB"; the eighth byte leaves its terminator at index 16, so the
    // field needs 17 characters.
    std::snprintf(identity->serialNumber + 2 * i, 3, "%02X", rom[i]);
  }
  const BackplaneRegisters& registers = controller.backplane().registers();
  // This is the switch value as the registers store it; a program reading the port through
  // Backplane::Read gets it inverted.
  identity->dipSwitch = registers.dipSwitch;
  identity->batteryPort = registers.batteryPort;
  identity->backplaneVersion = registers.version;
  identity->slotCode = registers.slotCode;
  identity->rotarySwitch = controller.superio().state().rotarySwitch;
}

// 0 stands both for an unknown memory and for an SRAM that is not present; the EEPROM's size does
// not depend on the controller's state.
uint32_t brixsim_MemorySize(int memory) {
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  if (memory == BRIXSIM_MEMORY_EEPROM) return kEepromSize;
  if (memory == BRIXSIM_MEMORY_SRAM && controller.memories().sramPresent()) return kSramSize;
  return 0;
}

int brixsim_TraceActive(void) {
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  return controller.trace().active() ? 1 : 0;
}

// Returns the number of exchanges copied, not the number available, and so never more than max.
// The shared_ptr keeps the line alive during the copy, without the controller's lock.
size_t brixsim_LineTraffic(int com, uint64_t after, BrixSimLineExchange* out, size_t max) {
  const std::shared_ptr<SerialLine> line = Controller::Instance().serialLines().Find(com);
  ModuleLinePeer* peer = line != nullptr ? modulePeer(*line) : nullptr;
  if (peer == nullptr || out == nullptr) return 0;
  const std::vector<LineExchange> recent = peer->Recent(after);
  // With five recent exchanges and max 3, the first three of the list are copied.
  const size_t count = std::min(recent.size(), max);
  for (size_t i = 0; i < count; ++i) {
    out[i] = BrixSimLineExchange{};
    out[i].sequence = recent[i].sequence;
    copyCut(out[i].command, sizeof out[i].command, recent[i].command);
    copyCut(out[i].reply, sizeof out[i].reply, recent[i].reply);
    out[i].flags = recent[i].flags;
  }
  return count;
}
