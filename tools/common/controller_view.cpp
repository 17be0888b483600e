/*
 * Builds JSON from the state of the virtual controller. The view functions fill a local struct or
 * variable through a brixsim_ getter, then turn codes into names with view_Name and flags into
 * booleans. Nothing is kept between calls, so documents from separate calls can show different
 * moments.
 */
#include "controller_view.h"

#include <algorithm>

#include "json_dump.h"

using nlohmann::json;

namespace {

// Bits 0b101 give true for n 0 and 2 and false for 1. n must stay in 0..31, as a wider shift of a
// 32-bit value is undefined.
bool bitOf(uint32_t bits, int n) {
  return ((bits >> n) & 1u) != 0;
}

// A value that is not finite becomes null but keeps its place, so an index in the list is still
// the channel number.
json floats(const float* values, int count) {
  json list = json::array();
  for (int i = 0; i < count; ++i) list.push_back(jsondump_Float(values[i]));
  return list;
}

// A count of 0 gives an empty array, not null.
json numbers(const uint32_t* values, int count) {
  return json(std::vector<uint32_t>(values, values + count));
}

// The values of the module's kind: digital states, analog values or counters.
void addKindValues(const BrixSimModuleState& state, json& module) {
  // The keys added depend on the kind, so a reader has to look at "kind" before it expects inputs,
  // analog or counters. An unknown kind adds nothing.
  switch (state.kind) {
    case BRIXSIM_MODULE_DIGITAL: {
      // Cut to the size of the state's arrays so that no read passes their end; "inputCount" in
      // the document still shows the module's own number.
      const int count = std::min<int>(state.inputCount, BRIXSIM_MODULE_CHANNELS);
      module["inputs"] = state.inputs;
      module["outputs"] = state.outputs;
      module["latchedOn"] = state.latchedOn;
      module["latchedOff"] = state.latchedOff;
      module["inputCounts"] = numbers(state.inputCounts, count);
      return;
    }
    case BRIXSIM_MODULE_ANALOG_INPUT:
      module["analog"] =
          floats(state.analog, std::min<int>(state.inputCount, BRIXSIM_MODULE_CHANNELS));
      return;
    case BRIXSIM_MODULE_ANALOG_OUTPUT:
      // The analog array holds the outputs for this kind, so outputCount bounds it here.
      module["analog"] =
          floats(state.analog, std::min<int>(state.outputCount, BRIXSIM_MODULE_CHANNELS));
      return;
    case BRIXSIM_MODULE_COUNTER: {
      json counters = json::array();
      for (int i = 0; i < std::min<int>(state.inputCount, BRIXSIM_MODULE_COUNTERS); ++i) {
        counters.push_back({{"value", state.counters[i]}, {"overflow", state.overflow[i] != 0}});
      }
      module["counters"] = counters;
      return;
    }
    default:
      return;
  }
}

// A watchdog's time while it runs, 0 while it is stopped.
uint32_t remaining(uint8_t running, uint32_t remainingMs) {
  // Forces 0 so that a time left in the state of a stopped watchdog does not show as time to go.
  return running != 0 ? remainingMs : 0;
}

}  // namespace

std::string view_Name(int list, int value) {
  // The test for null has to come first: building a std::string from a null pointer is undefined.
  const char* name = brixsim_Name(list, value);
  return name != nullptr ? name : "unknown";
}

std::vector<std::string> view_Names(int list) {
  std::vector<std::string> names;
  // The first value without a name ends the list, so this relies on values that run from 0 without
  // a gap.
  for (int value = 0; const char* name = brixsim_Name(list, value); ++value) {
    names.emplace_back(name);
  }
  return names;
}

json view_NameLists() {
  return {{"moduleKinds", view_Names(BRIXSIM_NAMES_MODULE_KIND)},
          {"moduleFaults", view_Names(BRIXSIM_NAMES_MODULE_FAULT)},
          {"eepromFaults", view_Names(BRIXSIM_NAMES_EEPROM_FAULT)},
          {"serialNumberFaults", view_Names(BRIXSIM_NAMES_SERIAL_FAULT)},
          {"rebootCauses", view_Names(BRIXSIM_NAMES_REBOOT_CAUSE)}};
}

json view_Module(int com, int address) {
  BrixSimModuleState state{};
  // Anything but 1 means there is no module state to show; a nullptr turns into JSON null.
  if (brixsim_ModuleGetState(com, address, &state) != 1) return nullptr;
  // The fault comes from a call of its own and is not part of the state read above.
  json module = {
      {"com", com},
      {"address", address},
      {"kind", view_Name(BRIXSIM_NAMES_MODULE_KIND, state.kind)},
      {"inputCount", state.inputCount},
      {"outputCount", state.outputCount},
      {"checksum", state.checksum != 0},
      {"baudRate", state.baudRate},
      {"commands", state.commands},
      {"fault", view_Name(BRIXSIM_NAMES_MODULE_FAULT, brixsim_ModuleGetFault(com, address))}};
  addKindValues(state, module);
  return module;
}

json view_SlotInterrupt(int slot, const BrixSimBackplaneState& backplane,
                        const BrixSimInterruptState& interrupts) {
  json enabled = json::array();
  json pending = json::array();
  // The registers hold one word per trigger type with a bit per slot; the document turns this
  // round. For slot 3, element 2 of "enabled" is bit 3 of enable[2].
  for (int type = 0; type < BRIXSIM_TRIGGER_TYPES; ++type) {
    enabled.push_back(bitOf(backplane.enable[type], slot));
    pending.push_back(bitOf(interrupts.pending[type], slot));
  }
  // A set bit in the mask register is shown as "unmasked": true, without inversion.
  return {{"slot", slot},
          {"enabled", enabled},
          {"pending", pending},
          {"unmasked", bitOf(backplane.mask, slot)},
          {"armed", bitOf(interrupts.armed, slot)},
          {"raised", interrupts.raised[slot]},
          {"delivered", interrupts.delivered[slot]},
          {"cleared", interrupts.cleared[slot]}};
}

json view_Interrupts() {
  BrixSimBackplaneState backplane{};
  brixsim_GetBackplaneState(&backplane);
  BrixSimInterruptState interrupts{};
  brixsim_GetInterruptState(&interrupts);
  json slots = json::array();
  for (int slot = 0; slot < BRIXSIM_SLOTS; ++slot) {
    slots.push_back(view_SlotInterrupt(slot, backplane, interrupts));
  }
  return slots;
}

bool view_SuperioCountsSeconds(uint8_t config) {
  return (config & BRIXSIM_SUPERIO_UNIT_SECONDS) != 0;
}

json view_Watchdogs() {
  BrixSimWatchdogState state{};
  brixsim_GetWatchdogState(&state);
  constexpr uint64_t kSecond = 1000;
  constexpr uint64_t kMinute = 60 * kSecond;
  // A timeout of 10 gives 10000 ms when the unit is seconds and 600000 ms when it is minutes. The
  // 64-bit unit also makes the product below 64 bits wide.
  const uint64_t superioUnit = view_SuperioCountsSeconds(state.superioConfig) ? kSecond : kMinute;
  // "timeMs" is worked out from the registers whether or not the watchdog runs, while
  // "remainingMs" is 0 for a stopped one.
  return {{"board",
           {{"register", state.boardRegister},
            {"running", state.boardRunning != 0},
            {"timeMs", (state.boardRegister & BRIXSIM_BOARD_WATCHDOG_COUNT_MASK) *
                           BRIXSIM_BOARD_WATCHDOG_COUNT_MS},
            {"remainingMs", remaining(state.boardRunning, state.boardRemaining)},
            {"refreshes", state.boardRefreshes}}},
          {"superio",
           {{"configMode", state.superioConfigMode != 0},
            {"control", state.superioControl},
            {"config", state.superioConfig},
            {"timeout", state.superioTimeout},
            {"running", state.superioRunning != 0},
            {"timeMs", state.superioTimeout * superioUnit},
            {"remainingMs", remaining(state.superioRunning, state.superioRemaining)},
            {"refreshes", state.superioRefreshes}}},
          {"oemRequests", state.oemRequests},
          {"clock", brixsim_RealTime() != 0 ? "real time" : "stepped"}};
}

json view_Reboots() {
  BrixSimRebootRecord record{};
  brixsim_GetRebootRecord(&record);
  return {{"count", record.count},
          {"lastCause", view_Name(BRIXSIM_NAMES_REBOOT_CAUSE, static_cast<int>(record.lastCause))},
          {"lastTimeMs", record.lastTime}};
}

json view_ChipFaults() {
  // Both start at their OK codes, which are what is shown if the call writes nothing.
  int eeprom = BRIXSIM_EEPROM_OK;
  int serialNumber = BRIXSIM_SERIAL_OK;
  brixsim_GetChipFaults(&eeprom, &serialNumber);
  return {{"eeprom", view_Name(BRIXSIM_NAMES_EEPROM_FAULT, eeprom)},
          {"serialNumber", view_Name(BRIXSIM_NAMES_SERIAL_FAULT, serialNumber)}};
}

json view_Memory(int memory) {
  // A path longer than this is no file the description could name.
  char file[4096];
  // The buffer starts uninitialized, so it may be read only when the call returned 1.
  const bool kept = brixsim_MemoryFile(memory, file, sizeof file) == 1;
  // Both branches are wrapped in json because the conditional needs one common type.
  return {{"size", brixsim_MemorySize(memory)}, {"file", kept ? json(file) : json(nullptr)}};
}
