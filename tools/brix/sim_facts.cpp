// The facts of a development build, from the virtual controller.
#include "sim_facts.h"

#include <cstdlib>
#include <cstring>

#include "BrixSim.h"
#include "controller_view.h"
#include "output.h"

namespace {
constexpr size_t kPathRoom = 4096;
}  // namespace

bool facts_OnVirtualController() {
  const char* ports = std::getenv("BRIX_PORTS");
  // Only the exact value "x86" selects the real ports; unset or anything else counts as virtual.
  return ports == nullptr || std::strcmp(ports, "x86") != 0;
}

// Asks about the build and not the backend in use, so it passes even when BRIX_PORTS is x86.
void facts_RequireVirtualController(const std::string& /*what*/) {}

bool facts_SerialChannels(int com, int address, Channels* channels) {
  BrixSimModuleState state{};
  // The backend is checked first, so the simulator is not asked when real ports are in use. On
  // false, channels stays as the caller left it.
  if (!facts_OnVirtualController() || brixsim_ModuleGetState(com, address, &state) != 1) {
    return false;
  }
  const bool digital = state.kind == BRIXSIM_MODULE_DIGITAL;
  // A digital module reports both counts, an analog output module only outputs, and other kinds
  // only inputs: an analog output module with outputCount 4 becomes 0 inputs and 4 outputs.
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
  // Cleared before any return, so true with an empty file means a real controller, and false never
  // leaves an old name behind.
  file->clear();
  if (!facts_OnVirtualController()) return true;
  char path[kPathRoom] = "";
  if (brixsim_MemoryFile(memory, path, sizeof path) != 1) return false;
  *file = path;
  return true;
}

bool facts_SaveMemories() {
  return brixsim_SaveMemories() != 0;
}

std::optional<std::string> facts_VirtualLinePath(int number) {
  char path[kPathRoom];
  if (brixsim_SerialPath(number, path, sizeof path) != 1) return std::nullopt;
  return std::string(path);
}

int facts_SxCom() {
  return brixsim_SxCom();
}

std::string facts_DescriptionError() {
  return brixsim_DescriptionError();
}

std::string facts_ServeError() {
  return brixsim_ServeError();
}

std::string facts_ServedName() {
  return brixsim_ServedName();
}

std::optional<uint32_t> facts_LatchedOutputs(int slot) {
  return brixsim_GetOutputs(slot);
}

std::string facts_DefaultDescription() {
  return brixsim_DefaultDescription();
}

std::string facts_DescribeDescription(const std::string& path) {
  const char* described = brixsim_DescribeDescription(path.c_str());
  // The error text is fetched right after the failed call, with no other simulator call between.
  if (described == nullptr) throw CommandFailure(brixsim_LastError());
  return described;
}

RaisedInterrupts facts_RaiseInterrupts(int slot, int type, int count) {
  for (int i = 0; i < count; ++i) brixsim_RaiseInterrupt(slot, type);
  // Read once after the loop, so a count of 0 raises nothing and still reports the state. at()
  // throws for a slot or type outside the arrays. delivered is the slot's figure as the view gives
  // it, not a difference made by this call.
  const nlohmann::json interrupt = view_Interrupts().at(slot);
  return {interrupt["pending"].at(type).get<bool>(), interrupt["delivered"].get<uint32_t>()};
}

std::optional<nlohmann::json> facts_VirtualWatchdogs() {
  if (!facts_OnVirtualController()) return std::nullopt;
  // Each inner pair begins with a string, so nlohmann builds an object here and not an array of
  // arrays.
  return nlohmann::json{{"watchdogs", view_Watchdogs()}, {"reboots", view_Reboots()}};
}

// An empty served name means that the virtual controller belongs to this process alone, and only
// then is its clock switched.
void facts_RunOnHostClock() {
  // A served controller's clock is its server's, for every attached program alike.
  if (facts_OnVirtualController() && facts_ServedName().empty()) brixsim_SetRealTime(1);
}
