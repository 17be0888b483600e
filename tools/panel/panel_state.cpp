#include "panel_state.h"

#include <algorithm>
#include <cstring>

#include "BrixSim.h"
#include "controller_view.h"
#include "escaped_bytes.h"

using nlohmann::json;

namespace {

constexpr size_t kMaxLines = 255;
constexpr size_t kMaxAddresses = 256;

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
    json module = info.kind == BRIXSIM_SLOT_SX ? view_Module(0, slot) : json();
    json entry = {{"slot", slot}, {"interrupt", view_SlotInterrupt(slot, backplane, interrupts)}};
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
  // N is taken from the array itself, and strnlen stops there, so a line that fills its record
  // without a NUL is not read past its end.
  return escapedbytes_Text(bytes, strnlen(bytes, N));
}

json trafficJson(int com) {
  BrixSimLineExchange exchanges[BRIXSIM_LINE_HISTORY];
  const size_t count = brixsim_LineTraffic(com, 0, exchanges, BRIXSIM_LINE_HISTORY);
  json traffic = json::array();
  for (size_t i = 0; i < count; ++i) {
    const BrixSimLineExchange& e = exchanges[i];
    // The flags are independent bits, each tested alone, so one exchange can show several of them
    // as true.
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
  // Reading a key of a const json requires that the key exists; slotsJson sets kind on each of its
  // three branches, and a new branch there must do so too.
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
      json module = view_Module(coms[i], addresses[m]);
      if (!module.is_null()) modules.push_back(module);
    }
    lines.push_back({{"com", coms[i]},
                     {"internal", false},
                     {"modules", modules},
                     {"traffic", trafficJson(coms[i])}});
  }
  return lines;
}

json identityJson() {
  BrixSimIdentity identity;
  brixsim_GetIdentity(&identity);
  return {{"serialNumber", identity.serialNumber},         {"dipSwitch", identity.dipSwitch},
          {"rotarySwitch", identity.rotarySwitch},         {"batteryPort", identity.batteryPort},
          {"backplaneVersion", identity.backplaneVersion}, {"slotCode", identity.slotCode}};
}

// A memory with the count of its changes, by which the page knows to read its bytes again.
json memoryJson(int memory, unsigned long version) {
  json shown = view_Memory(memory);
  shown["version"] = version;
  return shown;
}

json controllerJson() {
  return {{"name", brixsim_ServedName()},
          {"slotCount", brixsim_SlotCount()},
          {"descriptionError", brixsim_DescriptionError()}};
}

}  // namespace

json panel_ReadState(const PanelFacts& facts) {
  const std::string tracePath = brixsim_TracePath();
  json slots = slotsJson();
  const bool internalLine = anySxSlot(slots);
  return {{"controller", controllerJson()},
          {"slots", std::move(slots)},
          {"lines", linesJson(internalLine)},
          {"watchdogs", view_Watchdogs()},
          {"reboots", view_Reboots()},
          {"identity", identityJson()},
          {"faults", view_ChipFaults()},
          {"names", view_NameLists()},
          {"memory",
           {{"eeprom", memoryJson(BRIXSIM_MEMORY_EEPROM, facts.eepromVersion)},
            {"sram", memoryJson(BRIXSIM_MEMORY_SRAM, facts.sramVersion)}}},
          {"trace",
           {{"active", brixsim_TraceActive() != 0},
            {"path", tracePath},
            {"available", !tracePath.empty()}}}};
}
