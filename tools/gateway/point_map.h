// The controller's I/O laid out once as points: every channel of every module the gateway
// serves, with an id that reads well in topics and docs ("slot3/do/5", "com8/remote1/ai/0"), its
// module, whether the configuration gives it to the gateway, and its Modbus address. Parallel-bus
// modules are found through the library at start; SX and remote modules come from the
// configuration, since the library cannot ask a module what it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gateway_config.h"

enum class PointType { kDigitalInput, kDigitalOutput, kAnalogInput, kAnalogOutput, kCounter };

enum class ModuleFamily { kParallel, kSx, kRemote };

// The four Modbus tables.
enum class ModbusTable { kCoils, kDiscreteInputs, kInputRegisters, kHoldingRegisters };

struct ModbusAddress {
  int unit = 0;  // the unit identifier that reaches the point's bus
  ModbusTable table = ModbusTable::kCoils;
  int address = 0;  // the point's first (or only) bit or register
  int width = 1;    // registers or bits it takes: 2 for a float or a 32-bit counter
};

struct ModuleInfo {
  ModuleFamily family = ModuleFamily::kParallel;
  std::string name;  // "slot3", "com8/remote1"
  int slot = -1;     // parallel-bus and SX modules
  int com = 0;       // SX line or remote line
  int address = -1;  // remote modules
  ModuleKind kind = ModuleKind::kDigital;
  int inputs = 0;
  int outputs = 0;
  bool raw = false;   // analog inputs read as raw counts
  std::string model;  // the library's module name for parallel-bus modules, else the kind
  size_t firstPoint = 0;
  size_t pointCount = 0;
};

struct Point {
  std::string id;
  PointType type = PointType::kDigitalInput;
  size_t module = 0;  // index into PointMap::modules
  int channel = 0;
  bool owned = false;  // the configuration lets the gateway write it
  bool readable =
      true;  // false: an output the hardware cannot read back and the gateway does not own
  ModbusAddress modbus;
};

struct PointMap {
  std::vector<ModuleInfo> modules;
  std::vector<Point> points;
  std::vector<std::string> warnings;  // configuration entries that name nothing on this controller

  // The point with id, or nullptr.
  const Point* Find(const std::string& id) const;
};

// Address blocks of the map (see docs/gateway.md): unit 1 is the backplane, unit 100 + n the
// remote modules of COMn; each module place owns kBlockSize addresses of every table from
// place * kBlockSize, so adding a module never moves another one's addresses.
constexpr int kBackplaneUnit = 1;
constexpr int kLineUnitBase = 100;
constexpr int kBlockSize = 100;
constexpr int kFloatBlockOffset = 32;  // analog input floats follow the 32 raw-count registers

// Lays out the points of the controller: parallel-bus slots found through the library, SX and
// remote modules from config. Throws ConfigError for an owned entry that cannot be honoured
// (a malformed id, or part of a parallel-bus module's outputs: they are one latch).
PointMap pointmap_Build(const GatewayConfig& config);

const char* pointmap_TypeName(PointType type);         // "di", "do", "ai", "ao", "cnt"
const char* pointmap_TableName(ModbusTable table);     // "coil", "discrete_input", ...
const char* pointmap_FamilyName(ModuleFamily family);  // "parallel", "sx", "remote"
// The map as text (a table for people) or as a JSON document.
std::string pointmap_Text(const PointMap& map);
std::string pointmap_Json(const PointMap& map);
