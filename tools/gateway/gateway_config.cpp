/*
 * Turns TOML text into a GatewayConfig and stops at the first mistake with a ConfigError that
 * gives file, line and key. configOf walks the document and wraps the tables it reads in
 * ConfigSection objects, whose getters check type and range and note the key as asked for. Done
 * then refuses the keys that were not asked for, so it has to follow the last getter call on its
 * section.
 */
#include "gateway_config.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

constexpr int kMaxChannels = 32;
constexpr int kMaxCounters = 8;
constexpr int kMaxCom = 154;  // unit 100 + com must stay below 255, the backplane's alias
constexpr int kSlotCount = 8;
constexpr int kMaxRemoteAddress = 255;

// Lines count from 1; a node that has no place in a text shows as "?".
std::string lineOf(const toml::node& node) {
  const toml::source_region& source = node.source();
  return source.begin.line > 0 ? std::to_string(source.begin.line) : "?";
}

ModuleKind kindOf(ConfigSection& section) {
  const std::string name = section.String("kind", "");
  // kDigital is no default for the setting: a name that modulekind_Find does not accept ends in
  // Fail, which throws.
  ModuleKind kind = ModuleKind::kDigital;
  if (modulekind_Find(name, &kind)) return kind;
  section.Fail("kind", "must be one of " + modulekind_NameList());
}

// Channel counts that the kind has; the others must stay absent or 0.
SerialModuleConfig moduleOf(ConfigSection& section, bool sx) {
  SerialModuleConfig module;
  if (sx) {
    // The fallback -1 lies outside the range a file may give, and Int returns it without a range
    // check, so a negative slot can only mean that the key is absent. The address below works the
    // same way.
    module.slot = section.Int("slot", -1, 0, kSlotCount - 1);
    if (module.slot < 0) section.Fail("slot", "is missing");
  } else {
    module.address = section.Int("address", -1, 0, kMaxRemoteAddress);
    if (module.address < 0) section.Fail("address", "is missing");
  }
  module.kind = kindOf(section);
  // A digital module may have both directions, an analog output has outputs only, and the other
  // kinds have inputs only.
  const bool hasInputs = module.kind != ModuleKind::kAnalogOutput;
  const bool hasOutputs =
      module.kind == ModuleKind::kDigital || module.kind == ModuleKind::kAnalogOutput;
  const int maxInputs = module.kind == ModuleKind::kCounter ? kMaxCounters : kMaxChannels;
  // A direction the kind lacks gets the range 0..0: inputs = 4 on an analog output fails with
  // "must be 0..0", while an absent key gives 0 and passes.
  module.inputs = section.Int("inputs", 0, 0, hasInputs ? maxInputs : 0);
  module.outputs = section.Int("outputs", 0, 0, hasOutputs ? kMaxChannels : 0);
  module.raw = section.Bool("raw", false);
  // Only raw = true is refused on other kinds; raw = false may stand anywhere.
  if (module.raw && module.kind != ModuleKind::kAnalogInput) {
    section.Fail("raw", "applies to analog_input modules only");
  }
  // Either count may be 0 by itself, as for a digital module with outputs only, so the sum is
  // tested.
  if (module.inputs + module.outputs == 0) section.Fail("inputs", "the module has no channels");
  return module;
}

// Serves the SX line and the remote lines alike; sx decides whether modules are placed by slot or
// by address. A line without modules is accepted. The caller runs Done on the section.
SerialLineConfig lineOf(ConfigSection& section, bool sx) {
  SerialLineConfig line;
  // 0 is below the allowed range, so it marks an absent key.
  line.com = section.Int("com", 0, 1, kMaxCom);
  if (line.com == 0) section.Fail("com", "is missing");
  line.baud = static_cast<uint32_t>(section.Int("baud", 115200, 50, 4000000));
  line.checksum = section.Bool("checksum", false);
  size_t index = 0;
  for (const toml::table* table : section.Tables("modules")) {
    // The index counts from 0 and shows in messages, as in "lines[1].modules[0].slot".
    ConfigSection entry(*table, section.file(),
                        section.Name("modules") + "[" + std::to_string(index++) + "]");
    SerialModuleConfig module = moduleOf(entry, sx);
    module.line = table->source().begin.line;
    // On an SX line moduleOf does not ask for address, so that key is refused here as unknown; the
    // same holds for slot on a remote line.
    entry.Done();
    // moduleOf sets either slot or address, depending on the line; comparing both lets one test
    // serve both sorts.
    const bool taken = std::any_of(line.modules.begin(), line.modules.end(), [&](auto& other) {
      return other.slot == module.slot && other.address == module.address;
    });
    if (taken) entry.Fail(sx ? "slot" : "address", "names a module described before");
    line.modules.push_back(module);
  }
  return line;
}

GatewayConfig configOf(toml::table document, const std::string& name) {
  GatewayConfig config;
  config.path = name;
  ConfigSection top(document, name, "");
  // Passing the field itself as the fallback keeps its initial value when the key is absent.
  config.pollIntervalMs = top.Int("poll_interval_ms", config.pollIntervalMs, 10, 60000);
  config.receiveTimeoutMs = top.Int("receive_timeout_ms", config.receiveTimeoutMs, 1, 10000);
  config.owned = top.Strings("owned");
  if (const toml::table* sx = top.Table("sx_line")) {
    ConfigSection section(*sx, name, "sx_line");
    config.sxLine = lineOf(section, true);
    section.Done();
  }
  size_t index = 0;
  for (const toml::table* table : top.Tables("lines")) {
    ConfigSection section(*table, name, "lines[" + std::to_string(index++) + "]");
    SerialLineConfig line = lineOf(section, false);
    section.Done();
    // The SX line counts as taken too, so it has to be read before this loop: with com = 3 in
    // sx_line, an entry of lines with com = 3 fails.
    const bool taken = line.com == config.sxLine.com ||
                       std::any_of(config.lines.begin(), config.lines.end(),
                                   [&](auto& other) { return other.com == line.com; });
    if (taken) section.Fail("com", "names a line described before");
    config.lines.push_back(line);
  }
  if (const toml::table* modbus = top.Table("modbus")) {
    ConfigSection section(*modbus, name, "modbus");
    ModbusConfig& m = config.modbus;
    m.enabled = section.Bool("enabled", m.enabled);
    m.listen = section.String("listen", m.listen);
    m.port = section.Int("port", m.port, 0, 65535);  // 0: any free port, printed at start
    m.maxClients = section.Int("max_clients", m.maxClients, 1, 1024);
    m.requestTimeoutMs = section.Int("request_timeout_ms", m.requestTimeoutMs, 10, 60000);
    m.idleTimeoutS = section.Int("idle_timeout_s", m.idleTimeoutS, 1, 86400);
    section.Done();
  }
  // Sections read by the protocol halves themselves.
  top.Table("mqtt");
  // The mqtt lookup above drops its result but marks the key as asked for; without it, Done would
  // refuse the section as unknown. The keys inside it are not checked here.
  top.Done();
  // Comes last because the table pointers used above point into document.
  config.document = std::move(document);
  return config;
}

}  // namespace

ConfigSection::ConfigSection(const toml::table& table, std::string file, std::string where)
    : table_(table), file_(std::move(file)), where_(std::move(where)) {}

// Gives "owned" at the top level and "modbus.port" inside a section.
std::string ConfigSection::Name(const char* key) const {
  return where_.empty() ? std::string(key) : where_ + "." + key;
}

void ConfigSection::Fail(const char* key, const std::string& what) const {
  // An absent key has no line, so the message falls back to the line of its table. This function
  // always throws, which lets callers use a value straight after a failed check.
  const toml::node* node = table_.get(key);
  const std::string line = lineOf(node != nullptr ? *node : static_cast<const toml::node&>(table_));
  throw ConfigError(file_ + ":" + line + ": " + Name(key) + " " + what);
}

const toml::node* ConfigSection::Find(const char* key) {
  // Noted even when the key is absent. A new setting has to be read through a getter, or Done
  // refuses it.
  asked_.emplace_back(key);
  return table_.get(key);
}

int ConfigSection::Int(const char* key, int fallback, int low, int high) {
  const toml::node* node = Find(key);
  if (node == nullptr) return fallback;
  // value_exact does not convert, so 10.0 and "10" are both refused.
  const std::optional<int64_t> value = node->value_exact<int64_t>();
  if (!value) Fail(key, "must be an integer");
  // Tested at 64 bits, before the cast: 4294967297 is refused instead of being narrowed to 1.
  if (*value < low || *value > high) {
    Fail(key, "must be " + std::to_string(low) + ".." + std::to_string(high));
  }
  return static_cast<int>(*value);
}

double ConfigSection::Number(const char* key, double fallback, double low, double high) {
  const toml::node* node = Find(key);
  if (node == nullptr) return fallback;
  // Unlike value_exact, value also takes an integer, so 5 will do for 5.0.
  const std::optional<double> value = node->value<double>();
  // Written as a negated in-range test because TOML allows nan, which fails both comparisons and
  // is refused this way.
  if (!value || !(*value >= low && *value <= high)) {
    std::ostringstream range;
    // The stream prints 0.5 as it is, where std::to_string would give 0.500000.
    range << "must be a number in " << low << ".." << high;
    Fail(key, range.str());
  }
  return *value;
}

bool ConfigSection::Bool(const char* key, bool fallback) {
  const toml::node* node = Find(key);
  if (node == nullptr) return fallback;
  const std::optional<bool> value = node->value_exact<bool>();
  if (!value) Fail(key, "must be true or false");
  return *value;
}

std::string ConfigSection::String(const char* key, const std::string& fallback) {
  const toml::node* node = Find(key);
  if (node == nullptr) return fallback;
  const std::optional<std::string> value = node->value_exact<std::string>();
  if (!value) Fail(key, "must be a string");
  return *value;
}

// An absent key and an empty array both give an empty list; a single element of another type fails
// the whole key.
std::vector<std::string> ConfigSection::Strings(const char* key) {
  const toml::node* node = Find(key);
  std::vector<std::string> strings;
  if (node == nullptr) return strings;
  const toml::array* array = node->as_array();
  if (array == nullptr) Fail(key, "must be an array of strings");
  for (const toml::node& element : *array) {
    const std::optional<std::string> value = element.value_exact<std::string>();
    if (!value) Fail(key, "must be an array of strings");
    strings.push_back(*value);
  }
  return strings;
}

std::vector<const toml::table*> ConfigSection::Tables(const char* key) {
  const toml::node* node = Find(key);
  std::vector<const toml::table*> tables;
  if (node == nullptr) return tables;
  const toml::array* array = node->as_array();
  if (array == nullptr || !array->is_array_of_tables()) Fail(key, "must be an array of tables");
  // The pointers own nothing and are valid only while the parsed document lives. as_table cannot
  // give null here, as the check above saw that all elements are tables.
  for (const toml::node& element : *array) tables.push_back(element.as_table());
  return tables;
}

const toml::table* ConfigSection::Table(const char* key) {
  const toml::node* node = Find(key);
  // Null means only that the key is absent; a value of another type throws.
  if (node == nullptr) return nullptr;
  if (!node->is_table()) Fail(key, "must be a table");
  return node->as_table();
}

void ConfigSection::Done() const {
  // Looks at the keys of this table only; a nested table needs a section and a Done of its own.
  for (const auto& [key, node] : table_) {
    const std::string_view name = key.str();
    if (std::find(asked_.begin(), asked_.end(), name) == asked_.end()) {
      throw ConfigError(file_ + ":" + lineOf(node) + ": unknown key " +
                        Name(std::string(name).c_str()));
    }
  }
}

const char* config_KindName(ModuleKind kind) {
  // Only the pointer is handed out, so the name must end with a NUL and outlive the call.
  return modulekind_Name(kind).data();
}

GatewayConfig config_Parse(const std::string& text, const std::string& name) {
  try {
    return configOf(toml::parse(text, name), name);
  } catch (const toml::parse_error& error) {
    // Gives a syntax error the same "file:line:" start as Fail does. A ConfigError from configOf
    // is not caught here and passes through unchanged.
    throw ConfigError(name + ":" + std::to_string(error.source().begin.line) + ": " +
                      std::string(error.description()));
  }
}

GatewayConfig config_Load(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw ConfigError(path + ": cannot read the configuration file");
  std::ostringstream text;
  text << file.rdbuf();
  // The path doubles as the name that messages start with.
  return config_Parse(text.str(), path);
}
