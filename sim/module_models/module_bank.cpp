/*
 * Builds the controller's module models from its description and passes each command line to the
 * modules that may answer it. Reset must run first, since lookups and answers see only the slots
 * and lines it filled in. Answer then picks the route by COM number: the internal line goes
 * through the slot-select register, a remote line through its modules in turn. Both end in
 * moduleline_Serve, and an empty string means silence.
 */
#include "module_models/module_bank.h"

#include "module_models/module_line.h"

void ModuleBank::Reset(const Description& description) {
  state_ = ModuleBankState{};
  state_.sxCom = description.moduleLines.sxCom;
  for (int slot = 0; slot < kSimSlots; ++slot) {
    const SlotDesc& desc = description.slots[slot];
    state_.sxPresent[slot] = desc.kind == SlotKind::kSerialBus;
    if (!state_.sxPresent[slot]) continue;
    state_.sx[slot] = moduledesc_Build(desc.module);
    state_.sx[slot].decimalChannels = true;
    // Stays set when RemoveSx later empties the slot, so the line is still listed and commands to
    // it meet silence.
    state_.sxLine = true;
  }
  for (const RemoteLineDesc& desc : description.moduleLines.remote) {
    // Lines beyond the fixed array are dropped without an error, as are surplus modules below.
    if (state_.remoteCount == kMaxModuleLines) break;
    RemoteModuleLine& line = state_.remote[state_.remoteCount++];
    line.com = desc.com;
    for (const ModuleDesc& module : desc.modules) {
      if (line.count == kMaxModulesPerLine) break;
      line.modules[line.count++] = moduledesc_Build(module);
    }
  }
}

std::vector<int> ModuleBank::LineNumbers() const {
  std::vector<int> numbers;
  if (state_.sxLine) numbers.push_back(state_.sxCom);
  for (uint8_t i = 0; i < state_.remoteCount; ++i) numbers.push_back(state_.remote[i].com);
  return numbers;
}

IoModule* ModuleBank::Sx(int slot) {
  if (slot < 0 || slot >= kSimSlots || !state_.sxPresent[slot]) return nullptr;
  return &state_.sx[slot];
}

IoModule* ModuleBank::Remote(int com, int address) {
  for (uint8_t i = 0; i < state_.remoteCount; ++i) {
    RemoteModuleLine& line = state_.remote[i];
    if (line.com != com) continue;
    for (uint8_t m = 0; m < line.count; ++m) {
      if (line.modules[m].address == address) return &line.modules[m];
    }
  }
  return nullptr;
}

// A description never puts a remote line on the internal line's number while a slot holds an
// SX module, so the number tells the two apart.
std::string ModuleBank::Answer(int com, std::string_view line, const LineSettings& settings) {
  if (state_.sxLine && com == state_.sxCom) return AnswerSx(line, settings);
  return AnswerRemote(com, line, settings);
}

std::string ModuleBank::AnswerSx(std::string_view line, const LineSettings& settings) {
  // The register is active low: 0xFB inverts to 0x04, which is slot 2. Without the cast, integer
  // promotion would leave high bits set and no slot would match.
  const uint8_t selected = static_cast<uint8_t>(~backplane_.written.slotSelect);
  for (int slot = 0; slot < kSimSlots; ++slot) {
    if (selected != (1u << slot)) continue;
    IoModule* module = Sx(slot);
    return module != nullptr ? moduleline_Serve(*module, line, settings) : "";
  }
  return "";  // no slot, or more than one, is selected
}

std::string ModuleBank::AnswerRemote(int com, std::string_view line, const LineSettings& settings) {
  for (uint8_t i = 0; i < state_.remoteCount; ++i) {
    RemoteModuleLine& remote = state_.remote[i];
    if (remote.com != com) continue;
    for (uint8_t m = 0; m < remote.count; ++m) {
      // A module that stays silent passes the line on; the first reply ends the search, so later
      // modules never see the command.
      std::string reply = moduleline_Serve(remote.modules[m], line, settings);
      if (!reply.empty()) return reply;
    }
  }
  return "";
}
