// Reads controller descriptions with toml++. Unknown keys and values out of range are refused,
// so a typing error in a description never passes silently.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include "description/description.h"

// The reader's key parsers assert on entry that the text starts a key and then check it again
// with an error of their own; a malformed header such as "[[[" reaches them. Its assertions abort
// the process, and without NDEBUG's assert they become assumptions the optimiser builds on, so
// they are compiled out here and the reader's own error refuses the text with its line.
#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

#include <cctype>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "description/names.h"
#include "onewire/crc8.h"

namespace {

// Thrown by the helpers below at the first problem and caught only in description_Parse, which
// turns it into a false result with this message. It does not derive from std::exception, so a
// handler for that type would miss it.
struct ParseError {
  std::string message;
};

// Puts the line where node begins in front of the message. For a key that is missing there is no
// node to point at, so callers pass the enclosing table and the message names the table's line.
std::string at(const toml::node& node, const std::string& what) {
  return "line " + std::to_string(node.source().begin.line) + ": " + what;
}

// Throws at the first key that is not in allowed. The readers below keep the default for an absent
// key, so without this check a misspelt key would simply look absent. A new key therefore has to
// be added here as well as read.
void checkKeys(const toml::table& table, std::initializer_list<std::string_view> allowed) {
  for (const auto& [key, value] : table) {
    bool known = false;
    for (std::string_view name : allowed) known = known || key.str() == name;
    if (!known) throw ParseError{at(value, "unknown key '" + std::string(key.str()) + "'")};
  }
}

// Reads an integer key into [low, high]; absent keys keep *out.
template <typename T>
void readInt(const toml::table& table, std::string_view key, int64_t low, int64_t high, T* out) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return;
  // Only integer nodes count: converting a float node would be undefined for huge values.
  const toml::value<int64_t>* value = node->as_integer();
  // The bounds are compared as 64-bit values before the cast to T, so the caller must pass a range
  // that T can hold. For example slot_code = 9 is refused here because 9 > 7, and *out keeps its
  // old value.
  if (value == nullptr || value->get() < low || value->get() > high) {
    throw ParseError{at(*node, "'" + std::string(key) + "' must be an integer from " +
                                   std::to_string(low) + " to " + std::to_string(high))};
  }
  *out = static_cast<T>(value->get());
}

// The name serves the error message only. The result refers into the parsed tree and is valid only
// as long as that tree lives.
const toml::table& asTable(const toml::node& node, const std::string& name) {
  const toml::table* table = node.as_table();
  if (table == nullptr) throw ParseError{at(node, "'" + name + "' must be a table")};
  return *table;
}

void parseBackplane(const toml::table& table, BackplaneDesc* out) {
  checkKeys(table, {"slot_code", "version", "dip_switch", "battery_port"});
  // This is a code, not a count: description_SlotCount turns 7 into seven slots but 6 into five.
  readInt(table, "slot_code", 0, 7, &out->slotCode);
  readInt(table, "version", 0, 255, &out->version);
  readInt(table, "dip_switch", 0, 255, &out->dipSwitch);
  readInt(table, "battery_port", 0, 255, &out->batteryPort);
}

SlotKind parseModuleKind(const toml::table& table) {
  const toml::node* node = table.get("module");
  std::optional<std::string_view> kind = node ? node->value<std::string_view>() : std::nullopt;
  // Reached both when the key is absent and when its value is not a string; a string with the
  // wrong word gets the last message, which carries the key's own line.
  if (!kind) throw ParseError{at(table, "a slot needs module = \"parallel\" or \"sx\"")};
  if (*kind == "parallel") return SlotKind::kParallel;
  if (*kind == "sx") return SlotKind::kSerialBus;
  throw ParseError{at(*node, "module must be \"parallel\" or \"sx\"")};
}

// Declared ahead because parseSlot needs it; the definition stands with the remote modules, which
// share it.
void parseModule(const toml::table& table, ModuleDesc* out);

void parseSlot(const toml::table& table, Description* out) {
  checkKeys(table, {"slot", "module", "id", "inputs", "kind", "input_count", "output_count",
                    "checksum", "baud", "raw", "decimal_counter", "analog", "counters"});
  // readInt leaves its target alone when the key is absent, so -1, which lies outside the accepted
  // range, shows that no slot was given. Slot 0 is valid and could not serve as the mark.
  int slot = -1;
  readInt(table, "slot", 0, kSimSlots - 1, &slot);
  if (slot < 0) throw ParseError{at(table, "a slot needs slot = 0..7")};
  SlotDesc& desc = out->slots[slot];
  // The kind is set just below, so a slot that is no longer kEmpty was filled by an earlier table.
  // The test must come before that assignment.
  if (desc.kind != SlotKind::kEmpty) {
    throw ParseError{at(table, "slot " + std::to_string(slot) + " is described twice")};
  }
  desc.kind = parseModuleKind(table);
  if (desc.kind == SlotKind::kParallel) {
    // readInt accepts an absent key silently, so a required one needs its own test.
    if (table.get("id") == nullptr) throw ParseError{at(table, "a parallel module needs an id")};
    readInt(table, "id", 0, 0xFE, &desc.id);
  }
  readInt(table, "inputs", 0, 0xFFFFFFFF, &desc.inputs);
  if (desc.kind == SlotKind::kSerialBus) {
    parseModule(table, &desc.module);
    desc.module.address = 0;  // every SX module answers at address 00
    // Both reads use the same inputs key, so this matters when the key is absent: the module then
    // takes the slot's default and the two fields agree.
    desc.module.inputs = desc.inputs;
  }
}

void parseSlots(const toml::node& node, Description* out) {
  const toml::array* slots = node.as_array();
  if (slots == nullptr) throw ParseError{at(node, "'slots' must be an array of tables")};
  // Tables may come in any order, since each one names its slot. Whether that slot exists on the
  // backplane is left to checkSlotsExist.
  for (const toml::node& slot : *slots) parseSlot(asTable(slot, "slots"), out);
}

// Reads a string key; absent keys keep *out.
void readString(const toml::table& table, std::string_view key, std::string* out) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return;
  std::optional<std::string_view> value = node->value<std::string_view>();
  if (!value) throw ParseError{at(*node, "'" + std::string(key) + "' must be a string")};
  *out = std::string(*value);
}

// Reads a boolean key; absent keys keep *out.
void readBool(const toml::table& table, std::string_view key, bool* out) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return;
  std::optional<bool> value = node->value<bool>();
  if (!value) throw ParseError{at(*node, "'" + std::string(key) + "' must be true or false")};
  *out = *value;
}

// Reads a string key that must be one of the names of list; the result is the name's value,
// which names.h checks to number the model's enum alike.
template <typename Enum>
void readChoice(const toml::table& table, std::string_view key, const NameList& list, Enum* out) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return;
  std::optional<std::string_view> value = node->value<std::string_view>();
  std::string names;
  for (size_t index = 0; index < list.count; ++index) {
    if (value && *value == list.names[index]) {
      *out = static_cast<Enum>(index);
      return;
    }
    names += (index == 0 ? "\"" : ", \"") + std::string(list.names[index]) + "\"";
  }
  throw ParseError{at(*node, "'" + std::string(key) + "' must be one of " + names)};
}

// Reads a file name key with its line; absent keys keep *out, and "" names no file.
void readFile(const toml::table& table, std::string_view key, FileSetting* out) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return;
  readString(table, key, &out->path);
  // The line is stored beside the path because the parsed tree is gone once description_Parse
  // returns, and a later message about the file could not find it otherwise.
  out->line = static_cast<int>(node->source().begin.line);
}

void parseEeprom(const toml::table& table, EepromDesc* out) {
  checkKeys(table, {"file", "fault", "write_cycle_accesses"});
  readFile(table, "file", &out->file);
  readChoice(table, "fault", kNameLists[BRIXSIM_NAMES_EEPROM_FAULT], &out->fault);
  readInt(table, "write_cycle_accesses", 0, 10000000, &out->writeCycleAccesses);
}

void parseSram(const toml::table& table, SramDesc* out) {
  checkKeys(table, {"present", "file"});
  readBool(table, "present", &out->present);
  readFile(table, "file", &out->file);
  // Tested after both keys are read, so their order in the text does not matter. An empty file
  // name passes even with present = false, as it names no file.
  if (!out->present && !out->file.path.empty()) {
    throw ParseError{at(*table.get("file"), "an SRAM that is not present keeps no file")};
  }
}

// The identity as the 16 hexadecimal digits that kor_GetSerialNumber shows, or its first 14
// digits with the CRC byte left to the parser.
void parseSerialId(const toml::table& table, SerialNumberDesc* out) {
  std::string text;
  readString(table, "id", &text);
  // An absent id and an empty one both leave the identity as it was.
  if (text.empty()) return;
  const bool withCrc = text.size() == 16;
  bool valid = withCrc || text.size() == 14;
  // The cast keeps a negative char away from isxdigit, which is undefined for it. Checking each
  // digit here also means that std::stoul below cannot throw, which matters because
  // description_Parse catches ParseError alone.
  for (char digit : text) valid = valid && std::isxdigit(static_cast<unsigned char>(digit)) != 0;
  if (!valid) {
    throw ParseError{at(*table.get("id"), "'id' must be 14 or 16 hexadecimal digits")};
  }
  // Two digits make one byte, in the order written: "01D3A4B5C6E7F8" gives rom[0] = 0x01, rom[1] =
  // 0xD3 and so on to rom[6] = 0xF8. With 14 digits the loop stops there and rom[7] is computed
  // below as 0xB3; with 16 digits the loop fills rom[7] as written.
  for (size_t i = 0; i < text.size() / 2; ++i) {
    out->rom[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  }
  if (!withCrc) out->rom[7] = onewire_Crc8(out->rom.data(), 7);
}

void parseSerialNumber(const toml::table& table, SerialNumberDesc* out) {
  checkKeys(table, {"id", "fault", "bad_crc_reads"});
  parseSerialId(table, out);
  readChoice(table, "fault", kNameLists[BRIXSIM_NAMES_SERIAL_FAULT], &out->fault);
  readInt(table, "bad_crc_reads", 0, 0xFFFFFFFF, &out->badCrcReads);
}

void parseCpu(const toml::table& table, CpuDesc* out) {
  checkKeys(table, {"version"});
  readInt(table, "version", 0, 15, &out->version);
}

// [registry.KEY] tables of text values; a description with the section replaces the default.
void parseRegistry(const toml::table& table, std::vector<RegistryValueDesc>* out) {
  // Clearing comes first, so an empty [registry] section leaves no values at all; the refused
  // description relies on that.
  out->clear();
  for (const auto& [key, node] : table) {
    const toml::table& values = asTable(node, "registry." + std::string(key.str()));
    for (const auto& [name, value] : values) {
      std::optional<std::string_view> text = value.value<std::string_view>();
      if (!text) throw ParseError{at(value, "registry values must be strings")};
      // The nested tables are flattened into one entry per value, holding key, value name and
      // text. Nesting ends at this level: a table inside a key's table is not a string and is
      // refused above.
      out->push_back({std::string(key.str()), std::string(name.str()), std::string(*text)});
    }
  }
}

void parseTrace(const toml::table& table, TraceDesc* out) {
  checkKeys(table, {"vcd"});
  readFile(table, "vcd", &out->vcd);
}

void parseSuperIo(const toml::table& table, SuperIoDesc* out) {
  checkKeys(table, {"present", "chip_id", "refresh_port", "refresh_device_activates", "gpio_port",
                    "rotary_switch"});
  readBool(table, "present", &out->present);
  readInt(table, "chip_id", 0, 0xFFFF, &out->chipId);
  readBool(table, "refresh_device_activates", &out->refreshDeviceActivates);
  readInt(table, "refresh_port", 0, 0xFFFF, &out->refreshPort);
  readInt(table, "gpio_port", 0, 0xFFFF, &out->gpioPort);
  readInt(table, "rotary_switch", 0, 15, &out->rotarySwitch);
  // The chip's own ports belong to its configuration interface.
  for (const char* key : {"refresh_port", "gpio_port"}) {
    const toml::node* node = table.get(key);
    // readInt has already refused anything but an integer, so 0 stands for an absent key here.
    // That also means the node exists whenever the port test below succeeds.
    const int64_t port = node ? node->value<int64_t>().value_or(0) : 0;
    if (port == 0x2E || port == 0x2F) {
      throw ParseError{at(*node, std::string(key) + " must not be 0x2E or 0x2F")};
    }
  }
}

void parseClock(const toml::table& table, ClockDesc* out) {
  checkKeys(table, {"real_time"});
  if (table.contains("real_time")) {
    bool realTime = false;
    readBool(table, "real_time", &realTime);
    out->realTime = realTime;
  }
}

// The model keys of a module, shared by SX modules in slots and remote modules on lines.
void parseModule(const toml::table& table, ModuleDesc* out) {
  readChoice(table, "kind", kNameLists[BRIXSIM_NAMES_MODULE_KIND], &out->kind);
  readInt(table, "input_count", 0, kModuleChannels, &out->inputCount);
  readInt(table, "output_count", 0, kModuleChannels, &out->outputCount);
  readBool(table, "checksum", &out->checksum);
  readInt(table, "baud", 50, 4000000, &out->baudRate);
  readBool(table, "raw", &out->rawFormat);
  readBool(table, "decimal_counter", &out->decimalCounter);
  readInt(table, "inputs", 0, 0xFFFFFFFF, &out->inputs);
  if (const toml::node* node = table.get("analog")) {
    const toml::array* values = node->as_array();
    if (values == nullptr || values->size() > kModuleChannels) {
      throw ParseError{at(*node, "'analog' must be an array of at most 32 numbers")};
    }
    for (const toml::node& value : *values) {
      // As `brix sim set ai` and the panel: nan, inf and numbers beyond a float have no reading
      // a module could send.
      std::optional<double> number = value.value<double>();
      if (!number || !(std::fabs(*number) <= FLT_MAX)) {
        throw ParseError{at(value, "'analog' must hold finite numbers of at most 3.4e38")};
      }
      out->analog.push_back(static_cast<float>(*number));
    }
  }
  if (const toml::node* node = table.get("counters")) {
    const toml::array* values = node->as_array();
    if (values == nullptr || values->size() > kModuleCounters) {
      throw ParseError{at(*node, "'counters' must be an array of at most 8 integers")};
    }
    for (const toml::node& value : *values) {
      std::optional<int64_t> number = value.value<int64_t>();
      if (!number || *number < 0 || *number > 0xFFFFFFFF) {
        throw ParseError{at(value, "'counters' must hold integers from 0 to 4294967295")};
      }
      out->counters.push_back(static_cast<uint32_t>(*number));
    }
  }
}

void parseRemoteModule(const toml::table& table, RemoteLineDesc* line) {
  checkKeys(table, {"address", "kind", "input_count", "output_count", "checksum", "baud", "raw",
                    "decimal_counter", "inputs", "analog", "counters"});
  ModuleDesc module;
  // Address 0 is valid for a remote module, so the mark for an absent key is -1. The value is
  // narrowed to a byte only after the range check.
  int address = -1;
  readInt(table, "address", 0, 255, &address);
  if (address < 0) throw ParseError{at(table, "a remote module needs address = 0..255")};
  // Only this line's modules are compared, so the same address may be used again on another line.
  for (const ModuleDesc& other : line->modules) {
    if (other.address == address) throw ParseError{at(table, "two modules at one address")};
  }
  // Tested before the module is added: the sixteenth is accepted and the seventeenth refused.
  if (line->modules.size() >= kMaxModulesPerLine) {
    throw ParseError{at(table, "at most 16 modules on one line")};
  }
  module.address = static_cast<uint8_t>(address);
  parseModule(table, &module);
  line->modules.push_back(module);
}

void parseModuleLines(const toml::node& node, Description* out) {
  const toml::array* lines = node.as_array();
  if (lines == nullptr) throw ParseError{at(node, "'lines' must be an array of tables")};
  for (const toml::node& entry : *lines) {
    const toml::table& table = asTable(entry, "lines");
    checkKeys(table, {"com", "modules"});
    RemoteLineDesc line;
    readInt(table, "com", 1, 255, &line.com);
    // readInt refuses a written 0, so a 0 here means that the key was absent.
    if (line.com == 0) throw ParseError{at(table, "a line needs com = 1..255")};
    // A line without modules is accepted.
    if (const toml::node* modules = table.get("modules")) {
      const toml::array* list = modules->as_array();
      if (list == nullptr) throw ParseError{at(*modules, "'modules' must be an array of tables")};
      for (const toml::node& module : *list) parseRemoteModule(asTable(module, "modules"), &line);
    }
    for (const RemoteLineDesc& other : out->moduleLines.remote) {
      if (other.com == line.com) throw ParseError{at(table, "two lines with one com number")};
    }
    if (out->moduleLines.remote.size() >= kMaxModuleLines) {
      throw ParseError{at(table, "at most 8 lines of remote modules")};
    }
    out->moduleLines.remote.push_back(line);
  }
}

void parseSxLine(const toml::table& table, ModuleLinesDesc* out) {
  checkKeys(table, {"com"});
  readInt(table, "com", 1, 255, &out->sxCom);
}

// Runs after all sections are read, because the number of slots depends on the backplane section
// or its default. With slot_code = 6 there are five slots, so slot 4 passes and slot 5 is refused.
void checkSlotsExist(const toml::table& root, const Description& description) {
  const toml::array* slots = root.get_as<toml::array>("slots");
  if (slots == nullptr) return;
  const int count = description_SlotCount(description.backplane.slotCode);
  for (const toml::node& slot : *slots) {
    // The pointers need no test: parseSlots has already thrown for an entry that is not a table or
    // has no slot number.
    const int64_t number = slot.as_table()->get("slot")->value<int64_t>().value_or(0);
    if (number >= count) {
      throw ParseError{at(slot, "slot " + std::to_string(number) + " is beyond the " +
                                    std::to_string(count) + " slots of slot_code " +
                                    std::to_string(description.backplane.slotCode))};
    }
  }
}

// The internal line to the SX modules exists when a slot holds one; a remote line cannot share
// its COM number.
void checkSxLineIsFree(const toml::table& root, const Description& description) {
  bool anySx = false;
  for (const SlotDesc& slot : description.slots) anySx = anySx || slot.kind == SlotKind::kSerialBus;
  const toml::array* lines = root.get_as<toml::array>("lines");
  // Without an SX module the internal line does not exist, so a remote line may then use its COM
  // number.
  if (!anySx || lines == nullptr) return;
  const int sxCom = description.moduleLines.sxCom;
  for (const toml::node& line : *lines) {
    // parseModuleLines has already made sure that each entry is a table with a com number, so
    // neither pointer can be null.
    if (line.as_table()->get("com")->value<int64_t>().value_or(0) == sxCom) {
      throw ParseError{
          at(line, "COM" + std::to_string(sxCom) +
                       " is the SX modules' line; a remote line needs another number")};
    }
  }
}

// Sections are read in the order of this code, not of the text, and an absent section keeps the
// defaults in *out. The first problem met ends the reading, so a description with several mistakes
// reports one at a time.
void parseRoot(const toml::table& root, Description* out) {
  checkKeys(root, {"backplane", "slots", "eeprom", "sram", "serial_number", "cpu", "registry",
                   "trace", "superio", "clock", "sx_line", "lines"});
  if (const toml::node* node = root.get("sx_line")) {
    parseSxLine(asTable(*node, "sx_line"), &out->moduleLines);
  }
  if (const toml::node* node = root.get("lines")) parseModuleLines(*node, out);
  if (const toml::node* node = root.get("superio")) {
    parseSuperIo(asTable(*node, "superio"), &out->superio);
  }
  if (const toml::node* node = root.get("clock")) parseClock(asTable(*node, "clock"), &out->clock);
  if (const toml::node* node = root.get("backplane")) {
    parseBackplane(asTable(*node, "backplane"), &out->backplane);
  }
  if (const toml::node* node = root.get("slots")) parseSlots(*node, out);
  if (const toml::node* node = root.get("eeprom"))
    parseEeprom(asTable(*node, "eeprom"), &out->eeprom);
  if (const toml::node* node = root.get("sram")) parseSram(asTable(*node, "sram"), &out->sram);
  if (const toml::node* node = root.get("serial_number")) {
    parseSerialNumber(asTable(*node, "serial_number"), &out->serialNumber);
  }
  if (const toml::node* node = root.get("cpu")) parseCpu(asTable(*node, "cpu"), &out->cpu);
  if (const toml::node* node = root.get("registry")) {
    parseRegistry(asTable(*node, "registry"), &out->registry);
  }
  if (const toml::node* node = root.get("trace")) parseTrace(asTable(*node, "trace"), &out->trace);
  // The two checks that compare sections with each other come last. They walk the tree again to
  // name the offending line, and they rely on the shape that the section parsers have enforced.
  checkSlotsExist(root, *out);
  checkSxLineIsFree(root, *out);
}

// Descriptions are ASCII. The TOML reader (toml++ 3.3) reaches undefined behaviour when it
// classifies some non-ASCII characters (its whitespace table is incomplete), so such text is
// refused here, with its line, before the reader sees it.
bool checkText(const std::string& text, std::string* error) {
  int line = 1;
  for (char c : text) {
    // Plain char may be signed, and a byte from 0x80 up would then be negative and pass the
    // comparison without the cast.
    if (static_cast<unsigned char>(c) >= 0x80) {
      *error = "line " + std::to_string(line) + ": only ASCII text is allowed";
      return false;
    }
    if (c == '\n') ++line;
  }
  return true;
}

// The TOML reader builds a dotted key (in a header, before '=', in an inline table) by
// recursion, one level per part, so a key of thousands of parts overflows the stack of every
// process that loads it. A description's keys have a few parts; a longer chain of dotted parts
// is refused with its line before the reader sees the text.
constexpr int kMostKeyParts = 16;

bool isBareKeyCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == ' ' ||
         c == '\t';
}

// Skips the string that starts at text[i] (one quote or three), returning the index after it.
// Newlines inside are counted into *line. An unterminated string ends the text.
size_t skipString(const std::string& text, size_t i, int* line) {
  const char quote = text[i];
  const bool basic = quote == '"';
  const bool multiLine = text.compare(i, 3, std::string(3, quote)) == 0;
  i += multiLine ? 3 : 1;
  while (i < text.size()) {
    const char c = text[i];
    if (basic && c == '\\') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++*line;
      i += 2;
      continue;
    }
    if (c == '\n') {
      if (!multiLine) return i;
      ++*line;
    }
    if (c == quote && (!multiLine || text.compare(i, 3, std::string(3, quote)) == 0)) {
      return i + (multiLine ? 3 : 1);
    }
    ++i;
  }
  return i;
}

bool checkKeyParts(const std::string& text, std::string* error) {
  int line = 1;
  int dots = 0;  // of the chain of key parts that the scan is in
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = skipString(text, i, &line);
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (c == '.' && ++dots >= kMostKeyParts) {
      *error = "line " + std::to_string(line) + ": a key has more than " +
               std::to_string(kMostKeyParts) + " dotted parts";
      return false;
    }
    if (c != '.' && !isBareKeyCharacter(c)) dots = 0;
    if (c == '\n') ++line;
    ++i;
  }
  return true;
}

}  // namespace

int description_SlotCount(uint8_t slotCode) {
  // Codes 0 and 1 both mean no slots, and no code gives six. The mask keeps the index inside the
  // eight entries for any byte, so 0x0F counts as code 7.
  constexpr std::array<int, 8> kSlotCounts{0, 0, 1, 2, 3, 4, 5, 7};
  return kSlotCounts[slotCode & 7];
}

bool description_Parse(const std::string& text, Description* out, std::string* error) {
  if (!checkText(text, error) || !checkKeyParts(text, error)) return false;
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& failure = parsed.error();
    *error = "line " + std::to_string(failure.source().begin.line) + ": " +
             std::string(failure.description());
    return false;
  }
  Description description;
  try {
    parseRoot(parsed.table(), &description);
  } catch (const ParseError& failure) {
    *error = failure.message;
    return false;
  }
  *out = description;
  return true;
}
