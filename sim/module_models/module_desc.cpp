/*
 * Turns a parsed module description into a fresh model whose outputs, latches and edge counts
 * start at zero.
 */
#include "module_models/module_desc.h"

#include <algorithm>

IoModule moduledesc_Build(const ModuleDesc& desc) {
  IoModule module;
  module.kind = desc.kind;
  module.address = desc.address;
  module.inputCount = desc.inputCount;
  module.outputCount = desc.outputCount;
  module.checksum = desc.checksum;
  module.settings.baudRate = desc.baudRate;
  module.rawFormat = desc.rawFormat;
  module.decimalCounter = desc.decimalCounter;
  module.inputs = desc.inputs;
  // Channels the list leaves out stay 0; it may hold at most kModuleChannels readings.
  std::copy(desc.analog.begin(), desc.analog.end(), module.analog.begin());
  std::copy(desc.counters.begin(), desc.counters.end(), module.counters.begin());
  return module;
}
