#include "panel_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BrixSim.h"
#include "escaped_bytes.h"

using nlohmann::json;

namespace {

constexpr int kTriggerTypes = 3;
constexpr size_t kMaxLines = 255;
constexpr size_t kMaxAddresses = 256;
constexpr uint8_t kBoardCountMask = 0x3F;
constexpr uint8_t kSuperIoSeconds = 0x80;
constexpr int kMillisecondsPerMinute = 60000;
constexpr int kMillisecondsPerSecond = 1000;

// Analog values to a tenth of a millivolt, so that float noise never counts as a change.
double rounded(float value) {
  return std::round(static_cast<double>(value) * 10000.0) / 10000.0;
}

json analogValues(const BrixSimModuleState& state, int count) {
  json values = json::array();
  const int channels = static_cast<int>(sizeof state.analog / sizeof state.analog[0]);
  for (int i = 0; i < count && i < channels; ++i) {
    // JSON has no NaN or infinity; null also keeps such a value equal to itself, so that it
    // does not count as a change on every read.
    const float value = state.analog[i];
    values.push_back(std::isfinite(value) ? json(rounded(value)) : json(nullptr));
  }
  return values;
}

json moduleJson(int com, int address) {
  BrixSimModuleState state;
  if (brixsim_ModuleGetState(com, address, &state) == 0) return nullptr;
  json module = {{"com", com},
                 {"address", address},
                 {"kind", brixsim_ModuleKindName(state.kind)},
                 {"inputCount", state.inputCount},
                 {"outputCount", state.outputCount},
                 {"checksum", state.checksum != 0},
                 {"baudRate", state.baudRate},
                 {"commands", state.commands},
                 {"fault", brixsim_ModuleGetFault(com, address)}};
  switch (state.kind) {
    case BRIXSIM_MODULE_DIGITAL:
      module["inputs"] = state.inputs;
      module["outputs"] = state.outputs;
      break;
    case BRIXSIM_MODULE_ANALOG_INPUT:
      module["analog"] = analogValues(state, state.inputCount);
      break;
    case BRIXSIM_MODULE_ANALOG_OUTPUT:
      module["analog"] = analogValues(state, state.outputCount);
      break;
    case BRIXSIM_MODULE_COUNTER: {
      json counters = json::array();
      const int channels = static_cast<int>(sizeof state.counters / sizeof state.counters[0]);
      for (int i = 0; i < state.inputCount && i < channels; ++i) {
        counters.push_back({{"value", state.counters[i]}, {"overflow", state.overflow[i] != 0}});
      }
      module["counters"] = counters;
      break;
    }
    default:
      break;
  }
  return module;
}

json interruptJson(int slot, const BrixSimBackplaneState& backplane,
                   const BrixSimInterruptState& interrupts) {
  json enabled = json::array();
  json pending = json::array();
  for (int type = 0; type < kTriggerTypes; ++type) {
    enabled.push_back(((backplane.enable[type] >> slot) & 1u) != 0);
    pending.push_back(((interrupts.pending[type] >> slot) & 1u) != 0);
  }
  return {{"enabled", enabled},
          {"pending", pending},
          {"unmasked", ((backplane.mask >> slot) & 1u) != 0},
          {"armed", ((interrupts.armed >> slot) & 1u) != 0},
          {"raised", interrupts.raised[slot]},
          {"served", interrupts.delivered[slot]},
          {"cleared", interrupts.cleared[slot]}};
}

json slotsJson() {
  BrixSimBackplaneState backplane;
  brixsim_GetBackplaneState(&backplane);
  BrixSimInterruptState interrupts;
  brixsim_GetInterruptState(&interrupts);
  json slots = json::array();
  const int count = brixsim_SlotCount();
  for (int slot = 0; slot < count; ++slot) {
    // A slot that cannot be read shows empty, and so does an SX slot whose module a reset took
    // away between the reads.
    BrixSimSlotInfo info{};
    if (brixsim_GetSlotInfo(slot, &info) == 0) info.kind = BRIXSIM_SLOT_EMPTY;
    json module = info.kind == BRIXSIM_SLOT_SX ? moduleJson(0, slot) : json();
    json entry = {{"slot", slot}, {"interrupt", interruptJson(slot, backplane, interrupts)}};
    if (info.kind == BRIXSIM_SLOT_PARALLEL) {
      entry.update({{"kind", "parallel"},
                    {"id", info.id},
                    {"model", info.model},
                    {"inputCount", info.inputCount},
                    {"outputCount", info.outputCount},
                    {"inputs", info.inputs},
                    {"outputs", info.outputs}});
    } else if (!module.is_null()) {
      entry.update({{"kind", "sx"}, {"module", std::move(module)}});
    } else {
      entry["kind"] = "empty";
    }
    slots.push_back(entry);
  }
  return slots;
}

// A line's bytes as the page shows them, up to the record's end or its first NUL. A cut to the
// record's length may split a character of several bytes, which then shows escaped.
template <size_t N>
std::string lineText(const char (&bytes)[N]) {
  return escapedbytes_Text(bytes, strnlen(bytes, N));
}

json trafficJson(int com) {
  BrixSimLineExchange exchanges[BRIXSIM_LINE_HISTORY];
  const size_t count = brixsim_LineTraffic(com, 0, exchanges, BRIXSIM_LINE_HISTORY);
  json traffic = json::array();
  for (size_t i = 0; i < count; ++i) {
    const BrixSimLineExchange& e = exchanges[i];
    traffic.push_back({{"sequence", e.sequence},
                       {"command", lineText(e.command)},
                       {"reply", lineText(e.reply)},
                       {"silence", (e.flags & BRIXSIM_EXCHANGE_SILENCE) != 0},
                       {"commandChecksum", (e.flags & BRIXSIM_EXCHANGE_COMMAND_CHECKSUM) != 0},
                       {"replyChecksum", (e.flags & BRIXSIM_EXCHANGE_REPLY_CHECKSUM) != 0}});
  }
  return traffic;
}

bool anySxSlot(const json& slots) {
  return std::any_of(slots.begin(), slots.end(),
                     [](const json& slot) { return slot["kind"] == "sx"; });
}

// The internal line while an SX module answers on it, then every remote module line.
json linesJson(bool internalLine) {
  json lines = json::array();
  if (internalLine) {
    lines.push_back({{"com", brixsim_SxCom()},
                     {"internal", true},
                     {"modules", json::array()},
                     {"traffic", trafficJson(brixsim_SxCom())}});
  }
  int coms[kMaxLines];
  const size_t lineCount = std::min(brixsim_ModuleLines(coms, kMaxLines), kMaxLines);
  for (size_t i = 0; i < lineCount; ++i) {
    uint8_t addresses[kMaxAddresses];
    const size_t count =
        std::min(brixsim_LineModules(coms[i], addresses, kMaxAddresses), kMaxAddresses);
    json modules = json::array();
    for (size_t m = 0; m < count; ++m) {
      json module = moduleJson(coms[i], addresses[m]);
      if (!module.is_null()) modules.push_back(module);
    }
    lines.push_back({{"com", coms[i]},
                     {"internal", false},
                     {"modules", modules},
                     {"traffic", trafficJson(coms[i])}});
  }
  return lines;
}

uint64_t superioTimeMs(const BrixSimWatchdogState& state) {
  const uint64_t unit = (state.superioConfig & kSuperIoSeconds) != 0 ? kMillisecondsPerSecond
                                                                     : kMillisecondsPerMinute;
  return state.superioTimeout * unit;
}

json watchdogsJson() {
  BrixSimWatchdogState state;
  brixsim_GetWatchdogState(&state);
  return {{"board",
           {{"running", state.boardRunning != 0},
            {"timeMs", (state.boardRegister & kBoardCountMask) * BRIXSIM_BOARD_WATCHDOG_COUNT_MS},
            {"remainingMs", state.boardRunning != 0 ? state.boardRemaining : 0},
            {"refreshes", state.boardRefreshes}}},
          {"superio",
           {{"running", state.superioRunning != 0},
            {"timeMs", superioTimeMs(state)},
            {"remainingMs", state.superioRunning != 0 ? state.superioRemaining : 0},
            {"refreshes", state.superioRefreshes}}},
          {"clock", brixsim_RealTime() != 0 ? "real time" : "stepped"},
          {"oemRequests", state.oemRequests}};
}

const char* rebootCause(uint32_t cause) {
  switch (cause) {
    case BRIXSIM_REBOOT_BOARD_WATCHDOG:
      return "board watchdog";
    case BRIXSIM_REBOOT_SUPERIO_WATCHDOG:
      return "Super I/O watchdog";
    case BRIXSIM_REBOOT_REQUEST:
      return "reboot request";
    default:
      return "none";
  }
}

json rebootsJson() {
  BrixSimRebootRecord record;
  brixsim_GetRebootRecord(&record);
  return {{"count", record.count},
          {"lastCause", rebootCause(record.lastCause)},
          {"lastTimeMs", record.lastTime}};
}

json identityJson() {
  BrixSimIdentity identity;
  brixsim_GetIdentity(&identity);
  return {{"serialNumber", identity.serialNumber},         {"dipSwitch", identity.dipSwitch},
          {"rotarySwitch", identity.rotarySwitch},         {"batteryPort", identity.batteryPort},
          {"backplaneVersion", identity.backplaneVersion}, {"slotCode", identity.slotCode}};
}

json controllerJson() {
  return {{"name", brixsim_ServedName()},
          {"slotCount", brixsim_SlotCount()},
          {"descriptionError", brixsim_DescriptionError()}};
}

}  // namespace

json panel_ReadState(const PanelFacts& facts) {
  const std::string tracePath = brixsim_TracePath();
  int eepromFault = BRIXSIM_EEPROM_OK;
  int serialNumberFault = BRIXSIM_SERIAL_OK;
  brixsim_GetChipFaults(&eepromFault, &serialNumberFault);
  json slots = slotsJson();
  const bool internalLine = anySxSlot(slots);
  return {
      {"controller", controllerJson()},
      {"slots", std::move(slots)},
      {"lines", linesJson(internalLine)},
      {"watchdogs", watchdogsJson()},
      {"reboots", rebootsJson()},
      {"identity", identityJson()},
      {"faults", {{"eeprom", eepromFault}, {"serialNumber", serialNumberFault}}},
      {"memory",
       {{"eeprom",
         {{"size", brixsim_MemorySize(BRIXSIM_MEMORY_EEPROM)}, {"version", facts.eepromVersion}}},
        {"sram",
         {{"size", brixsim_MemorySize(BRIXSIM_MEMORY_SRAM)}, {"version", facts.sramVersion}}}}},
      {"trace",
       {{"active", brixsim_TraceActive() != 0},
        {"path", tracePath},
        {"available", !tracePath.empty()}}}};
}
