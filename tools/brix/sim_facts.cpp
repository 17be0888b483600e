#include "sim_facts.h"

#include <cstdlib>
#include <cstring>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

namespace {
constexpr int kSlots = 8;
constexpr int kSerialBusId = 0xFF;
constexpr size_t kPathRoom = 4096;
}  // namespace

bool facts_OnVirtualController() {
  const char* ports = std::getenv("BRIX_PORTS");
  return ports == nullptr || std::strcmp(ports, "x86") != 0;
}

bool facts_ParallelChannels(int slot, Channels* channels) {
  if (slot < 0 || slot >= kSlots || kor_ModuleExists(0, slot) != 1) return false;
  const int id = _kor_slot_inp(slot, 0);
  return id != kSerialBusId && brixsim_CatalogChannels(static_cast<uint8_t>(id), &channels->inputs,
                                                       &channels->outputs) == 1;
}

bool facts_SerialChannels(int com, int address, Channels* channels) {
  BrixSimModuleState state{};
  if (!facts_OnVirtualController() || brixsim_ModuleGetState(com, address, &state) != 1) {
    return false;
  }
  const bool digital = state.kind == BRIXSIM_MODULE_DIGITAL;
  channels->inputs = state.kind == BRIXSIM_MODULE_ANALOG_OUTPUT ? 0 : state.inputCount;
  channels->outputs = digital || state.kind == BRIXSIM_MODULE_ANALOG_OUTPUT ? state.outputCount : 0;
  return true;
}

bool facts_SerialLine(int com, int address, uint32_t* baudRate, bool* checksum) {
  BrixSimModuleState state{};
  if (!facts_OnVirtualController() || brixsim_ModuleGetState(com, address, &state) != 1) {
    return false;
  }
  *baudRate = state.baudRate;
  *checksum = state.checksum != 0;
  return true;
}

bool facts_SerialModuleExists(int com, int address) {
  BrixSimModuleState state{};
  return !facts_OnVirtualController() || brixsim_ModuleGetState(com, address, &state) == 1;
}

bool facts_MemoryPersists(int memory, std::string* file) {
  file->clear();
  if (!facts_OnVirtualController()) return true;
  char path[kPathRoom] = "";
  if (brixsim_MemoryFile(memory, path, sizeof path) != 1) return false;
  *file = path;
  return true;
}
