// Any configuration string is either refused or split into fields within their limits, and the
// rebuilt string and the applied settings stay within theirs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "uart/config_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  PortConfig config;
  if (!config_Parse(text.c_str(), kOpenExDefaultConfig, &config)) return 0;
  for (const std::string* field :
       {&config.name, &config.baudRate, &config.parity, &config.dataBits, &config.stopBits}) {
    if (field->size() > kConfigFieldMaxLength) __builtin_trap();
  }
  std::string rebuilt;
  if (config_Rebuild(config, &rebuilt) && rebuilt.size() > kConfigRebuiltMaxLength) {
    __builtin_trap();
  }
  SerialLineSettings settings;
  config_Apply(config, &settings);
  if (settings.parity > kParitySpace || settings.stopBits > kStopBitsTwo) __builtin_trap();
  return 0;
}
