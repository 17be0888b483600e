/*
 * Walks the backplane slots and the configured serial lines, turns each module it serves into a
 * run of consecutive points, and prints the result as text or JSON. Modules and points refer to
 * each other by index: a point holds its module's position, a module holds where its points start
 * and how many there are, so neither vector may be reordered on its own. Ownership is applied once
 * all points exist, because an entry may name any of them. A slot that cannot be served becomes a
 * warning, while ownership that contradicts the hardware throws ConfigError.
 */
#include "point_map.h"

#include <algorithm>
#include <cstdio>

#include "BrixSDK_CE.h"
#include "json_dump.h"
#include "module_catalog.h"

namespace {

constexpr int kSlotCount = 8;
constexpr int kNameRoom = 16;

struct TypeFacts {
  const char* name;
  ModbusTable table;
  bool output;
};

// Indexed by the value of PointType, so the rows must keep the order of that enum.
constexpr TypeFacts kTypes[] = {
    {"di", ModbusTable::kDiscreteInputs, false},  {"do", ModbusTable::kCoils, true},
    {"ai", ModbusTable::kInputRegisters, false},  {"ao", ModbusTable::kHoldingRegisters, true},
    {"cnt", ModbusTable::kInputRegisters, false},
};

const TypeFacts& factsOf(PointType type) {
  return kTypes[static_cast<size_t>(type)];
}

// Where a point sits in its module's block of its table.
int blockOffset(PointType type, int channel, bool raw) {
  // Two-register values step by 2 so that neighbours do not overlap: analog input 3 sits at 3 as a
  // raw count and at 32 + 2 * 3 = 38 as a float. Counters share the input registers with analog
  // inputs, but a module has a single kind, so the two never meet in one block.
  switch (type) {
    case PointType::kAnalogInput:
      return raw ? channel : kFloatBlockOffset + 2 * channel;
    case PointType::kAnalogOutput:
    case PointType::kCounter:
      return 2 * channel;
    default:
      return channel;
  }
}

// Must agree with the step in blockOffset: a width of 2 goes with 2 * channel.
int widthOf(PointType type, bool raw) {
  if (type == PointType::kAnalogInput) return raw ? 1 : 2;
  return type == PointType::kAnalogOutput || type == PointType::kCounter ? 2 : 1;
}

// Gathers the map in map_ and hands it over by move, so one builder serves one Build call. It
// keeps a reference to the configuration, which must outlive it.
class MapBuilder {
 public:
  explicit MapBuilder(const GatewayConfig& config) : config_(config) {}

  PointMap Build() {
    std::vector<const SerialModuleConfig*> sx(kSlotCount, nullptr);
    // The slot is the index here, so it must lie in 0..7; of two entries for one slot the later
    // counts.
    for (const SerialModuleConfig& module : config_.sxLine.modules) sx[module.slot] = &module;
    for (int slot = 0; slot < kSlotCount; ++slot) AddSlot(slot, sx[slot]);
    for (const SerialLineConfig& line : config_.lines) {
      for (const SerialModuleConfig& module : line.modules) AddRemote(line.com, module);
    }
    ApplyOwnership();
    return std::move(map_);
  }

 private:
  void Warn(const std::string& text) { map_.warnings.push_back(config_.path + ": " + text); }

  void AddSlot(int slot, const SerialModuleConfig* sx) {
    const bool present = kor_ModuleExists(0, slot) == 1;
    const int id = present ? _kor_slot_inp(slot, 0) : -1;
    const std::string name = "slot" + std::to_string(slot);
    // A configured slot must really hold a serial-bus module; otherwise its points are left out
    // with a warning, and the map is still built from the rest.
    if (sx != nullptr) {
      if (id != kIdSerialBus) {
        Warn("line " + std::to_string(sx->line) + ": " + name + " holds no SX module; skipped");
        return;
      }
      ModuleInfo module{
          ModuleFamily::kSx, name,        slot,    config_.sxLine.com,       -1, sx->kind,
          sx->inputs,        sx->outputs, sx->raw, config_KindName(sx->kind)};
      AddModule(module, kBackplaneUnit, slot);
      return;
    }
    if (!present) return;
    if (id == kIdSerialBus) {
      Warn(name +
           " holds an SX module the configuration does not describe ([[sx_line.modules]]); "
           "skipped");
      return;
    }
    const CatalogEntry* entry = catalog_Find(static_cast<uint8_t>(id));
    char model[kNameRoom] = "";
    kor_GetModuleName(slot, model);
    // Both an id missing from the catalog and an entry with no channels end here. Skipping the
    // slot shifts no other module's addresses, since those follow from the slot number.
    if (entry == nullptr || entry->inputs + entry->outputs == 0) {
      Warn(name + " holds module " + model + ", which has no digital channels the gateway serves");
      return;
    }
    ModuleInfo module{ModuleFamily::kParallel, name,          slot,           0,     -1,
                      ModuleKind::kDigital,    entry->inputs, entry->outputs, false, model};
    AddModule(module, kBackplaneUnit, slot);
  }

  void AddRemote(int com, const SerialModuleConfig& config) {
    ModuleInfo module{ModuleFamily::kRemote,
                      "com" + std::to_string(com) + "/remote" + std::to_string(config.address),
                      -1,
                      com,
                      config.address,
                      config.kind,
                      config.inputs,
                      config.outputs,
                      config.raw,
                      config_KindName(config.kind)};
    // On COM8 the remote module with address 1 gets unit 108 and the block from 100.
    AddModule(module, kLineUnitBase + com, config.address);
  }

  // Appends the module and its points. The module is taken by value because its point range is
  // filled in here, before the copy goes into the map.
  void AddModule(ModuleInfo module, int unit, int place) {
    module.firstPoint = map_.points.size();
    const size_t index = map_.modules.size();
    auto add = [&](PointType type, int count) {
      for (int channel = 0; channel < count; ++channel) {
        Point point;
        point.id = module.name + "/" + factsOf(type).name + "/" + std::to_string(channel);
        point.type = type;
        point.module = index;
        point.channel = channel;
        // slot3/do/5 becomes coil 3 * 100 + 5 = 305 of unit 1; com8/remote1/ai/0 as a float
        // becomes input registers 132 and 133 of unit 108.
        point.modbus = {unit, factsOf(type).table,
                        place * kBlockSize + blockOffset(type, channel, module.raw),
                        widthOf(type, module.raw)};
        map_.points.push_back(point);
      }
    };
    switch (module.kind) {
      case ModuleKind::kDigital:
        add(PointType::kDigitalInput, module.inputs);
        add(PointType::kDigitalOutput, module.outputs);
        break;
      case ModuleKind::kAnalogInput:
        add(PointType::kAnalogInput, module.inputs);
        break;
      case ModuleKind::kAnalogOutput:
        add(PointType::kAnalogOutput, module.outputs);
        break;
      case ModuleKind::kCounter:
        add(PointType::kCounter, module.inputs);
        break;
    }
    module.pointCount = map_.points.size() - module.firstPoint;
    map_.modules.push_back(module);
  }

  // Marks the owned points; an entry is an exact output id or "MODULE/TYPE/*".
  void ApplyOwnership() {
    for (const std::string& entry : config_.owned) {
      const bool wildcard = entry.size() > 2 && entry.compare(entry.size() - 2, 2, "/*") == 0;
      const std::string prefix = wildcard ? entry.substr(0, entry.size() - 1) : entry;
      size_t matched = 0;
      for (Point& point : map_.points) {
        const bool match = wildcard ? point.id.rfind(prefix, 0) == 0 &&
                                          point.id.find('/', prefix.size()) == std::string::npos
                                    : point.id == entry;
        if (!match) continue;
        if (!factsOf(point.type).output) {
          throw ConfigError(config_.path + ": owned entry \"" + entry + "\" names an input");
        }
        point.owned = true;
        ++matched;
      }
      if (matched == 0) Warn("owned entry \"" + entry + "\" names no output of this controller");
    }
    // Runs after all entries have been applied, so that a latch may be given output by output in
    // several entries.
    for (ModuleInfo& module : map_.modules) {
      if (module.family != ModuleFamily::kParallel) continue;
      CheckWholeLatch(module);
    }
  }

  // A parallel-bus module's outputs are one latch written whole from this process's copy, and
  // cannot be read back: the gateway owns all of them or none, and serves only those it owns.
  void CheckWholeLatch(const ModuleInfo& module) {
    size_t outputs = 0;
    size_t owned = 0;
    for (size_t i = module.firstPoint; i < module.firstPoint + module.pointCount; ++i) {
      Point& point = map_.points[i];
      if (point.type != PointType::kDigitalOutput) continue;
      ++outputs;
      owned += point.owned ? 1 : 0;
      point.readable = point.owned;
    }
    // Of 8 outputs, 0 or 8 owned pass and 7 throw; a module without outputs passes with 0 of 0.
    if (owned != 0 && owned != outputs) {
      throw ConfigError(config_.path + ": owned entries give part of " + module.name +
                        "'s outputs; a parallel-bus module's outputs are one latch, own them "
                        "all (\"" +
                        module.name + "/do/*\") or none");
    }
  }

  const GatewayConfig& config_;
  PointMap map_;
};

}  // namespace

const Point* PointMap::Find(const std::string& id) const {
  auto it = std::find_if(points.begin(), points.end(), [&](const Point& p) { return p.id == id; });
  // Points into the vector, so it holds only while points is neither changed nor destroyed;
  // PointWriter turns it back into an index by subtraction.
  return it != points.end() ? &*it : nullptr;
}

PointMap pointmap_Build(const GatewayConfig& config) {
  return MapBuilder(config).Build();
}

const char* pointmap_TypeName(PointType type) {
  return factsOf(type).name;
}

const char* pointmap_TableName(ModbusTable table) {
  // In the order of ModbusTable, whose value is the index.
  constexpr const char* kNames[] = {"coil", "discrete_input", "input_register", "holding_register"};
  return kNames[static_cast<size_t>(table)];
}

const char* pointmap_FamilyName(ModuleFamily family) {
  constexpr const char* kNames[] = {"parallel", "sx", "remote"};
  return kNames[static_cast<size_t>(family)];
}

namespace {
// How the value sits in its registers, for the people who configure tags.
const char* encodingOf(const Point& point, const ModuleInfo& module) {
  switch (point.type) {
    case PointType::kAnalogInput:
      return module.raw ? "uint16 raw count" : "float32, high word first";
    case PointType::kAnalogOutput:
      return "float32, high word first";
    case PointType::kCounter:
      return "uint32, high word first";
    default:
      return "bit";
  }
}

const char* accessOf(const Point& point) {
  // Comes first because a parallel-bus output that is not owned can be neither read nor written.
  if (!point.readable) return "none";
  return point.owned ? "read-write" : "read";
}
}  // namespace

std::string pointmap_Text(const PointMap& map) {
  std::string text =
      "point                   unit  table             address  access      encoding\n";
  for (const Point& point : map.points) {
    char row[200];
    std::snprintf(row, sizeof row, "%-23s %-5d %-17s %-8d %-11s %s\n", point.id.c_str(),
                  point.modbus.unit, pointmap_TableName(point.modbus.table), point.modbus.address,
                  accessOf(point), encodingOf(point, map.modules[point.module]));
    text += row;
  }
  return text;
}

std::string pointmap_Json(const PointMap& map) {
  nlohmann::json modules = nlohmann::json::array();
  for (const ModuleInfo& module : map.modules) {
    nlohmann::json points = nlohmann::json::array();
    for (size_t i = module.firstPoint; i < module.firstPoint + module.pointCount; ++i) {
      const Point& point = map.points[i];
      points.push_back({{"id", point.id},
                        {"type", pointmap_TypeName(point.type)},
                        {"channel", point.channel},
                        {"owned", point.owned},
                        {"readable", point.readable},
                        {"modbus",
                         {{"unit", point.modbus.unit},
                          {"table", pointmap_TableName(point.modbus.table)},
                          {"address", point.modbus.address},
                          {"registers", point.modbus.width},
                          {"encoding", encodingOf(point, module)}}}});
    }
    nlohmann::json entry = {{"name", module.name},
                            {"family", pointmap_FamilyName(module.family)},
                            {"model", module.model},
                            {"points", points}};
    // Slot 0 and address 0 count as real places and are written, while com 0 means no line.
    if (module.slot >= 0) entry["slot"] = module.slot;
    if (module.com > 0) entry["com"] = module.com;
    if (module.address >= 0) entry["address"] = module.address;
    modules.push_back(entry);
  }
  return jsondump_Text({{"modules", modules}, {"warnings", map.warnings}}, 2) + "\n";
}
