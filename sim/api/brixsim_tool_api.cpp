// BrixSim.h facts for tools: where a memory is kept, the catalogue's channel counts, and checks
// and summaries of description files.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "BrixSim.h"
#include "api/json_text.h"
#include "api/last_error.h"
#include "api/thread_text.h"
#include "controller.h"
#include "description/description.h"
#include "description/names.h"
#include "module_catalog.h"

// Returns 0 and leaves out untouched for an unknown memory, a memory without a file, a null out or
// too little room.
int brixsim_MemoryFile(int memory, char* out, size_t room) {
  Controller& controller = Controller::Instance();
  std::string path;
  {
    // The path is copied under the lock, which is released before the caller's buffer is checked
    // and written.
    ControllerGuard guard(controller.mutex());
    if (memory == BRIXSIM_MEMORY_SRAM) {
      path = controller.memories().sramFile();
    } else if (memory == BRIXSIM_MEMORY_EEPROM) {
      path = controller.memories().eepromFile();
    }
  }
  // The room must also hold the terminator: a path of 10 characters needs at least 11.
  if (path.empty() || out == nullptr || room <= path.size()) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

// Falls back to "unknown" so that callers such as channels can use the result without a null
// check.
const char* brixsim_ModuleKindName(int kind) {
  const char* name = brixsim_Name(BRIXSIM_NAMES_MODULE_KIND, kind);
  return name != nullptr ? name : "unknown";
}

const char* brixsim_Name(int list, int value) {
  if (list < 0 || list >= BRIXSIM_NAMES_LISTS) return nullptr;
  const NameList& names = kNameLists[list];
  // names_Known must come first, since value is used directly as an index into the list.
  return names_Known(names, value) ? names.names[value].data() : nullptr;
}

// The reverse of brixsim_Name: a value is its name's index in the list. The match is exact, the
// first one wins, and -1 means a bad list, a null name or no match.
int brixsim_NameValue(int list, const char* name) {
  if (list < 0 || list >= BRIXSIM_NAMES_LISTS || name == nullptr) return -1;
  const NameList& names = kNameLists[list];
  for (size_t value = 0; value < names.count; ++value) {
    if (names.names[value] == name) return static_cast<int>(value);
  }
  return -1;
}

// For an id that is not in the catalogue it returns 0 and leaves both outputs as they were; either
// pointer may be null.
int brixsim_CatalogChannels(uint8_t id, int* inputs, int* outputs) {
  const CatalogEntry* entry = catalog_Find(id);
  if (entry == nullptr) return 0;
  if (inputs != nullptr) *inputs = entry->inputs;
  if (outputs != nullptr) *outputs = entry->outputs;
  return 1;
}

namespace {

// Yields members without braces, so that slotJson and linesJson can set them into a larger object.
std::string channels(const ModuleDesc& module) {
  return "\"kind\": " + jsontext_Quoted(brixsim_ModuleKindName(static_cast<int>(module.kind))) +
         ", \"inputCount\": " + std::to_string(module.inputCount) +
         ", \"outputCount\": " + std::to_string(module.outputCount);
}

// Expects a slot that is not empty: whatever is not parallel is written as an SX module, and
// brixsim_DescribeDescription skips the empty slots beforehand.
std::string slotJson(int slot, const SlotDesc& desc) {
  std::string json = "{\"slot\": " + std::to_string(slot);
  if (desc.kind == SlotKind::kParallel) {
    int inputs = 0;
    int outputs = 0;
    const bool known = brixsim_CatalogChannels(desc.id, &inputs, &outputs) == 1;
    json += ", \"module\": \"parallel\", \"id\": " + std::to_string(desc.id);
    // For an id missing from the catalogue the counts are left out rather than given as 0, which
    // would read as a module without channels.
    if (known) {
      json += ", \"inputCount\": " + std::to_string(inputs) +
              ", \"outputCount\": " + std::to_string(outputs);
    }
  } else {
    json += ", \"module\": \"sx\", " + channels(desc.module);
  }
  return json + "}";
}

// Gives an array with one object per remote line, each with its own array of modules; without
// remote lines the result is "[]".
std::string linesJson(const ModuleLinesDesc& lines) {
  std::string json;
  for (const RemoteLineDesc& line : lines.remote) {
    std::string modules;
    for (const ModuleDesc& module : line.modules) {
      modules += std::string(modules.empty() ? "" : ", ") +
                 "{\"address\": " + std::to_string(module.address) + ", " + channels(module) +
                 ", \"checksum\": " + (module.checksum ? "true" : "false") +
                 ", \"baudRate\": " + std::to_string(module.baudRate) + "}";
    }
    json += std::string(json.empty() ? "" : ", ") + "{\"com\": " + std::to_string(line.com) +
            ", \"modules\": [" + modules + "]}";
  }
  return "[" + json + "]";
}

// Read, parsed and checked once: the summary describes the very file that passed the check.
bool loadChecked(const char* path, Description* description) {
  // This text is the reason reported for a null path, where description_Load is not called.
  std::string error = "no description file";
  if (path == nullptr || !description_Load(path, description, &error)) {
    lasterror_Fail(error);
    return false;
  }
  // Clears the error of an earlier call, so that after a success the thread has no stale reason
  // left.
  lasterror_Clear();
  return true;
}

}  // namespace

// The parsed description is dropped; on 0 the reason is in the thread's last error.
int brixsim_CheckDescription(const char* path) {
  Description description;
  return loadChecked(path, &description) ? 1 : 0;
}

// Null means that the file failed its check or that no memory was left for the text; both set the
// last error.
const char* brixsim_DescribeDescription(const char* path) {
  Description description;
  if (!loadChecked(path, &description)) return nullptr;
  std::string slots;
  bool anySx = false;  // the SX line exists only for SX modules
  for (int slot = 0; slot < kSimSlots; ++slot) {
    // Empty slots get no entry, so a reader must go by each entry's "slot" number and not by its
    // position. Modules in slots 0 and 3 give an array of two.
    if (description.slots[slot].kind == SlotKind::kEmpty) continue;
    anySx = anySx || description.slots[slot].kind == SlotKind::kSerialBus;
    slots += std::string(slots.empty() ? "" : ", ") + slotJson(slot, description.slots[slot]);
  }
  const std::string json =
      "{\"slotCode\": " + std::to_string(description.backplane.slotCode) + ", \"slots\": [" +
      slots + "], \"sxCom\": " +
      (anySx ? std::to_string(description.moduleLines.sxCom) : std::string("null")) +
      ", \"lines\": " + linesJson(description.moduleLines) +
      ", \"memories\": {\"eeprom\": {\"file\": " +
      jsontext_StringOrNull(description.eeprom.file.path) +
      "}, \"sram\": {\"file\": " + jsontext_StringOrNull(description.sram.file.path) +
      "}}, \"trace\": " + jsontext_StringOrNull(description.trace.vcd.path) + "}";
  // The JSON text is local to this call, so the caller gets the copy kept for its thread.
  const char* const kept = threadtext_Keep(ThreadTextKind::kDescription, json);
  if (kept == nullptr) lasterror_Fail("no memory left for the summary");
  return kept;
}
