// The gateway's configuration: a TOML file read once at start into plain structs. Every error
// names the file, the line and the key, so a typo never starts a gateway that serves something
// else than what was meant.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "module_kinds.h"

constexpr const char* kDefaultConfigPath = "/etc/brix-gateway/gateway.toml";

// What a serial module is (ModuleKind); the library cannot ask a module for it, so the
// configuration says it.

// An SX module in a slot (family "sx") or a remote module on a serial line.
struct SerialModuleConfig {
  int slot = -1;     // SX module: its slot; remote module: -1
  int address = -1;  // remote module: its address 0..255; SX module: -1
  ModuleKind kind = ModuleKind::kDigital;
  int inputs = 0;    // digital inputs, analog input channels or counters
  int outputs = 0;   // digital outputs or analog output channels
  bool raw = false;  // analog inputs answer raw counts instead of engineering values
  int line = 0;      // the config file's line of the entry, for later messages
};

struct SerialLineConfig {
  int com = 0;  // COM<n>:
  uint32_t baud = 115200;
  bool checksum = false;
  std::vector<SerialModuleConfig> modules;
};

struct ModbusConfig {
  bool enabled = true;
  std::string listen = "127.0.0.1";  // loopback unless configured otherwise
  int port = 502;
  int maxClients = 16;
  int requestTimeoutMs = 2000;  // a started request must be complete within this time
  int idleTimeoutS = 60;        // a connection without a request for this long is closed
};

struct GatewayConfig {
  std::string path;  // the file it came from ("" for the built-in defaults)
  int pollIntervalMs = 100;
  int receiveTimeoutMs = 200;  // the library's receive time-out, one value for every line
  SerialLineConfig sxLine;     // the internal line to the SX modules (com 0: none configured)
  std::vector<SerialLineConfig> lines;
  // Point ids the gateway may write: exact ids, or a module and kind with "/*"
  // ("slot3/do/*"), as the point map names them.
  std::vector<std::string> owned;
  ModbusConfig modbus;
  // The whole document, for protocol halves that read a section of their own ("mqtt").
  toml::table document;
};

// A configuration that cannot be used; what() names file, line and key.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and checks the file at path; throws ConfigError.
GatewayConfig config_Load(const std::string& path);
// Reads and checks a configuration text; name stands for the file in messages. Throws ConfigError.
GatewayConfig config_Parse(const std::string& text, const std::string& name);

// Typed reads of one table with the checks and messages of the whole configuration, for the
// protocol halves' own sections. Each throws ConfigError for a value of the wrong type or out of
// its range, and Done() for a key nobody asked for.
class ConfigSection {
 public:
  // where: the dotted name of the table in messages ("modbus", "lines[2]").
  ConfigSection(const toml::table& table, std::string file, std::string where);
  int Int(const char* key, int fallback, int low, int high);
  // A float or an integer, within low..high.
  double Number(const char* key, double fallback, double low, double high);
  bool Bool(const char* key, bool fallback);
  std::string String(const char* key, const std::string& fallback);
  std::vector<std::string> Strings(const char* key);
  // The tables of an array of tables (empty when the key is absent).
  std::vector<const toml::table*> Tables(const char* key);
  const toml::table* Table(const char* key);
  // Throws for a key of the table that none of the reads above asked for.
  void Done() const;
  [[noreturn]] void Fail(const char* key, const std::string& what) const;
  const std::string& file() const { return file_; }
  std::string Name(const char* key) const;

 private:
  const toml::node* Find(const char* key);
  const toml::table& table_;
  std::string file_;
  std::string where_;
  std::vector<std::string> asked_;
};

// "name" of a module kind in the configuration ("digital", "analog_input", ...).
const char* config_KindName(ModuleKind kind);
