// How the controller description names module models: SX modules in slots and remote modules
// on serial lines. Plain data, filled by the description parser.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "module_models/io_module.h"

// The internal serial line to the SX modules opens as COM<kDefaultSxCom>: unless the
// description says otherwise.
constexpr int kDefaultSxCom = 9;
constexpr size_t kMaxModulesPerLine = 16;
constexpr size_t kMaxModuleLines = 8;

struct ModuleDesc {
  ModuleKind kind = ModuleKind::kDigital;
  uint8_t address = 0;
  uint8_t inputCount = 8;   // digital inputs, analog input channels or counters
  uint8_t outputCount = 8;  // digital outputs or analog output channels
  bool checksum = false;
  uint32_t baudRate = 115200;
  bool rawFormat = false;
  bool decimalCounter = false;
  uint32_t inputs = 0;
  std::vector<float> analog;       // readings (inputs) or values (outputs), channel 0 first
  std::vector<uint32_t> counters;  // counter values, counter 0 first
};

struct RemoteLineDesc {
  int com = 0;
  std::vector<ModuleDesc> modules;
};

struct ModuleLinesDesc {
  int sxCom = kDefaultSxCom;
  std::vector<RemoteLineDesc> remote;
};

// The model of a described module.
IoModule moduledesc_Build(const ModuleDesc& desc);
