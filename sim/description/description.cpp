// Reads controller descriptions with toml++. Unknown keys and values out of range are refused,
// so a typing error in a description never passes silently.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include "description/description.h"

#include <toml++/toml.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>

namespace {

struct ParseError {
  std::string message;
};

std::string at(const toml::node& node, const std::string& what) {
  return "line " + std::to_string(node.source().begin.line) + ": " + what;
}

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
  std::optional<int64_t> value = node->value<int64_t>();
  if (!value || *value < low || *value > high) {
    throw ParseError{at(*node, "'" + std::string(key) + "' must be an integer from " +
                                   std::to_string(low) + " to " + std::to_string(high))};
  }
  *out = static_cast<T>(*value);
}

const toml::table& asTable(const toml::node& node, const std::string& name) {
  const toml::table* table = node.as_table();
  if (table == nullptr) throw ParseError{at(node, "'" + name + "' must be a table")};
  return *table;
}

void parseBackplane(const toml::table& table, BackplaneDesc* out) {
  checkKeys(table, {"slot_code", "version", "dip_switch", "battery_port"});
  readInt(table, "slot_code", 0, 7, &out->slotCode);
  readInt(table, "version", 0, 255, &out->version);
  readInt(table, "dip_switch", 0, 255, &out->dipSwitch);
  readInt(table, "battery_port", 0, 255, &out->batteryPort);
}

SlotKind parseModuleKind(const toml::table& table) {
  const toml::node* node = table.get("module");
  std::optional<std::string_view> kind = node ? node->value<std::string_view>() : std::nullopt;
  if (!kind) throw ParseError{at(table, "a slot needs module = \"parallel\" or \"sx\"")};
  if (*kind == "parallel") return SlotKind::kParallel;
  if (*kind == "sx") return SlotKind::kSerialBus;
  throw ParseError{at(*node, "module must be \"parallel\" or \"sx\"")};
}

void parseSlot(const toml::table& table, Description* out) {
  checkKeys(table, {"slot", "module", "id", "inputs"});
  int slot = -1;
  readInt(table, "slot", 0, kSimSlots - 1, &slot);
  if (slot < 0) throw ParseError{at(table, "a slot needs slot = 0..7")};
  SlotDesc& desc = out->slots[slot];
  if (desc.kind != SlotKind::kEmpty) {
    throw ParseError{at(table, "slot " + std::to_string(slot) + " is described twice")};
  }
  desc.kind = parseModuleKind(table);
  if (desc.kind == SlotKind::kParallel) {
    if (table.get("id") == nullptr) throw ParseError{at(table, "a parallel module needs an id")};
    readInt(table, "id", 0, 0xFE, &desc.id);
  }
  readInt(table, "inputs", 0, 0xFFFFFFFF, &desc.inputs);
}

void parseSlots(const toml::node& node, Description* out) {
  const toml::array* slots = node.as_array();
  if (slots == nullptr) throw ParseError{at(node, "'slots' must be an array of tables")};
  for (const toml::node& slot : *slots) parseSlot(asTable(slot, "slots"), out);
}

void parseRoot(const toml::table& root, Description* out) {
  checkKeys(root, {"backplane", "slots"});
  if (const toml::node* node = root.get("backplane")) {
    parseBackplane(asTable(*node, "backplane"), &out->backplane);
  }
  if (const toml::node* node = root.get("slots")) parseSlots(*node, out);
}

}  // namespace

bool description_Parse(const std::string& text, Description* out, std::string* error) {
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

bool description_Load(const std::string& path, Description* out, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = path + ": cannot be read";
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  if (!description_Parse(text.str(), out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}
