#include "module_io.h"

#include "point_table.h"

namespace {
constexpr int kRemoteAddressBase = 4096;
constexpr uint32_t kReceiveTimeoutOnly = 1;
constexpr size_t kErrorRoom = 64;
// The library writes one element per field of an all-channel reply of up to 1024 characters.
constexpr size_t kAllChannelsRoom = 1024;

uint32_t maskOf(int bits) {
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// The library marks an analog input beyond its module's range: in a raw reading as 0x7FFF (over)
// and 0x8000 (under); in engineering units through the last error, the channel showing the
// module's marker (+9999.9 or +999.99 over; -0000, read as -9999, -999.99 or -9999.9 under).
PointValue rawReading(uint32_t reading) {
  if (reading == 0x7FFF) return {0, false, OutOfRange::kOver};
  if (reading == 0x8000) return {0, false, OutOfRange::kUnder};
  return {static_cast<double>(reading), true};
}

PointValue engineeringReading(float reading, bool flagged) {
  if (flagged && ((reading >= 9999.0f && reading < 10000.0f) || reading == 999.99f)) {
    return {0, false, OutOfRange::kOver};
  }
  if (flagged && (reading == -9999.0f || reading == -999.99f || reading == -9999.9f)) {
    return {0, false, OutOfRange::kUnder};
  }
  return {static_cast<double>(reading), true};
}

void storeBits(uint32_t bits, int count, PointValue* values) {
  for (int channel = 0; channel < count; ++channel) {
    values[channel] = {static_cast<double>((bits >> channel) & 1u), true};
  }
}
}  // namespace

ModuleIo::ModuleIo(const GatewayConfig& config, const PointMap& map)
    : map_(map), receiveTimeoutMs_(config.receiveTimeoutMs) {
  if (config.sxLine.com != 0) {
    lines_.push_back({config.sxLine.com, config.sxLine.baud, config.sxLine.checksum});
  }
  for (const SerialLineConfig& line : config.lines) {
    lines_.push_back({line.com, line.baud, line.checksum});
  }
}

ModuleIo::~ModuleIo() {
  for (Line& line : lines_) {
    if (line.handle != KOR_INVALID_HANDLE) uart_Close(line.handle);
  }
}

std::string ModuleIo::LastError(const char* what) {
  const uint32_t code = kor_GetLastError();
  char text[kErrorRoom] = "no error code";
  kor_GetErrorMessage(code, text);
  char line[kErrorRoom * 2];
  std::snprintf(line, sizeof line, "%s failed: %s (0x%X)", what, text, static_cast<unsigned>(code));
  return line;
}

int ModuleIo::AddressOf(const ModuleInfo& module) {
  return module.family == ModuleFamily::kRemote ? kRemoteAddressBase + module.address : module.slot;
}

KOR_HANDLE ModuleIo::HandleOf(const ModuleInfo& module) {
  if (module.family == ModuleFamily::kParallel) return 0;
  for (Line& line : lines_) {
    if (line.com != module.com) continue;
    if (line.handle == KOR_INVALID_HANDLE) {
      const std::string settings =
          "COM" + std::to_string(line.com) + "," + std::to_string(line.baud) + ",N,8,1";
      line.handle = uart_Open(settings.c_str());
      if (line.handle == KOR_INVALID_HANDLE) return KOR_INVALID_HANDLE;
      uart_EnableCheckSum(line.handle, line.checksum ? 1 : 0);
      uart_SetTimeOut(line.handle, static_cast<uint32_t>(receiveTimeoutMs_), kReceiveTimeoutOnly);
    }
    return line.handle;
  }
  return KOR_INVALID_HANDLE;
}

void ModuleIo::ResetOwnedLatches() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const ModuleInfo& module : map_.modules) {
    if (module.family != ModuleFamily::kParallel || module.outputs == 0) continue;
    const Point& first = map_.points[module.firstPoint + module.inputs];
    if (first.owned) _kor_WriteDO(module.slot, module.outputs, 0);
  }
}

void ModuleIo::ReadModule(size_t index, PointValue* values) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ModuleInfo& module = map_.modules[index];
  const KOR_HANDLE port = HandleOf(module);
  if (port == KOR_INVALID_HANDLE) return;
  switch (module.kind) {
    case ModuleKind::kDigital:
      return ReadDigital(module, port, values);
    case ModuleKind::kAnalogInput:
      return ReadAnalogInputs(module, port, values);
    case ModuleKind::kAnalogOutput:
      return ReadAnalogOutputs(module, port, values);
    case ModuleKind::kCounter:
      return ReadCounters(module, port, values);
  }
}

void ModuleIo::ReadDigital(const ModuleInfo& module, KOR_HANDLE port, PointValue* values) {
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  if (module.family == ModuleFamily::kParallel) {
    // The inputs from the slot's ports; the outputs from this process's copy of the latch, which
    // is the hardware's state only for a latch the gateway owns (and alone writes).
    kor_ReadDI(port, module.slot, module.inputs, &inputs);
    storeBits(inputs & maskOf(module.inputs), module.inputs, values);
    outputs = _kor_ReadDO(module.slot, module.outputs);
    const bool owned = module.outputs > 0 && map_.points[module.firstPoint + module.inputs].owned;
    if (owned) storeBits(outputs, module.outputs, values + module.inputs);
    return;
  }
  if (kor_ReadDIO(port, AddressOf(module), module.inputs, module.outputs, &inputs, &outputs) != 1) {
    return;
  }
  storeBits(inputs, module.inputs, values);
  storeBits(outputs, module.outputs, values + module.inputs);
}

void ModuleIo::ReadAnalogInputs(const ModuleInfo& module, KOR_HANDLE port, PointValue* values) {
  if (module.raw) {
    std::vector<uint32_t> readings(kAllChannelsRoom);
    if (kor_ReadAIAllHex(port, AddressOf(module), readings.data()) != 1) return;
    for (int channel = 0; channel < module.inputs; ++channel) {
      values[channel] = rawReading(readings[channel]);
    }
    return;
  }
  std::vector<float> readings(kAllChannelsRoom);
  if (kor_ReadAIAll(port, AddressOf(module), readings.data()) != 1) return;
  const uint32_t code = kor_GetLastError();
  const bool flagged = code == KOR_ERR_UART_UNDER_RANGE || code == KOR_ERR_UART_EXCEED_RANGE;
  for (int channel = 0; channel < module.inputs; ++channel) {
    values[channel] = engineeringReading(readings[channel], flagged);
  }
}

void ModuleIo::ReadAnalogOutputs(const ModuleInfo& module, KOR_HANDLE port, PointValue* values) {
  for (int channel = 0; channel < module.outputs; ++channel) {
    float value = 0;
    if (kor_ReadAO(port, AddressOf(module), channel, module.outputs, &value) == 1) {
      values[channel] = {static_cast<double>(value), true};
    }
  }
}

void ModuleIo::ReadCounters(const ModuleInfo& module, KOR_HANDLE port, PointValue* values) {
  for (int channel = 0; channel < module.inputs; ++channel) {
    uint32_t count = 0;
    if (kor_ReadCNT(port, AddressOf(module), channel, &count) == 1) {
      values[channel] = {static_cast<double>(count), true};
    }
  }
}

std::string ModuleIo::Write(const Point& point, double value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ModuleInfo& module = map_.modules[point.module];
  const KOR_HANDLE port = HandleOf(module);
  if (port == KOR_INVALID_HANDLE) return LastError("opening the line");
  if (point.type == PointType::kDigitalOutput) {
    const int state = value != 0 ? 1 : 0;
    if (module.family == ModuleFamily::kParallel) {
      // The parallel-bus path reports success whatever it did; the bit write of the latch copy
      // refuses only channel counts the catalogue never gives.
      return _kor_WriteDOBit(module.slot, module.outputs, point.channel, state) == 1
                 ? ""
                 : "the module refused the output count";
    }
    return kor_WriteDOBit(port, AddressOf(module), module.outputs, point.channel, state) == 1
               ? ""
               : LastError("the output write");
  }
  return kor_WriteAO(port, AddressOf(module), point.channel, module.outputs,
                     static_cast<float>(value)) == 1
             ? ""
             : LastError("the analog output write");
}
