/*
 * Moves values between the points of one I/O module and the kor_ library calls. ReadModule picks a
 * reader by module kind; the readers and writers wrap their library calls in a lambda that OnLine
 * runs under the lock of the backplane or of the module's serial line, opening the port first if
 * needed. Return values become error codes through resultOf while that lock is still held. A
 * channel that cannot be read keeps what the caller had in values, so the caller must pass entries
 * that start out invalid.
 */
#include "module_io.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "point_table.h"

namespace {
constexpr int kRemoteAddressBase = 4096;
constexpr uint32_t kReceiveTimeoutOnly = 1;
constexpr size_t kErrorRoom = 64;
// The library writes one element per field of an all-channel reply of up to 1024 characters.
constexpr size_t kAllChannelsRoom = 1024;
// What an all-channel read leaves in the elements the module's reply did not fill: no raw
// reading exceeds 16 bits, and no module answers NaN.
constexpr uint32_t kNoRawReading = 0xFFFFFFFFu;
constexpr float kNoReading = std::numeric_limits<float>::quiet_NaN();

// Handles 32 and more apart, because shifting a 32-bit value by its full width is undefined. 8
// bits give 0xFF, 0 bits give 0.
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

// The flag covers the whole module, so the value decides which channel is meant: in a flagged read
// of 12.5 and 9999.9 only the second becomes invalid. Unflagged, 9999.9 is an ordinary reading.
// The band from 9999 to 10000 avoids an exact comparison with 9999.9, which a float cannot hold
// exactly.
PointValue engineeringReading(float reading, bool flagged) {
  if (flagged && ((reading >= 9999.0f && reading < 10000.0f) || reading == 999.99f)) {
    return {0, false, OutOfRange::kOver};
  }
  if (flagged && (reading == -9999.0f || reading == -999.99f || reading == -9999.9f)) {
    return {0, false, OutOfRange::kUnder};
  }
  return {static_cast<double>(reading), true};
}

// Bit 0 goes to values[0]: bits 0b101 with count 3 store 1, 0, 1.
void storeBits(uint32_t bits, int count, PointValue* values) {
  for (int channel = 0; channel < count; ++channel) {
    values[channel] = {static_cast<double>((bits >> channel) & 1u), true};
  }
}

// Only a return of 1 is success. A failure that left no error code becomes KOR_ERR_UNKNOWN, so
// that it cannot pass for KOR_ERR_SUCCESS. Call it straight after the library call, before another
// one can change the last error.
IoResult resultOf(int32_t returned) {
  if (returned == 1) return KOR_ERR_SUCCESS;
  const uint32_t code = kor_GetLastError();
  return code != KOR_ERR_SUCCESS ? code : KOR_ERR_UNKNOWN;
}

// NaN compares unequal even to itself, so the filler can only be recognised with isnan.
bool isReading(float value) {
  return !std::isnan(value);
}

bool isReading(uint32_t value) {
  return value != kNoRawReading;
}

// Stores the channels the module's reply filled; warns once when it filled fewer than
// configured, since the rest will never have a value.
template <typename Reading, typename Convert>
void storeReadings(const ModuleInfo& module, const std::vector<Reading>& readings, char* warned,
                   PointValue* values, Convert convert) {
  int answered = 0;
  for (int channel = 0; channel < module.inputs; ++channel) {
    // A gap is skipped without shifting later channels, and its point keeps its earlier content.
    // An over-range marker is still an answer and is counted.
    if (!isReading(readings[channel])) continue;
    values[channel] = convert(readings[channel]);
    ++answered;
  }
  if (answered < module.inputs && !*warned) {
    *warned = 1;
    std::fprintf(stderr,
                 "brix-gateway: %s answers %d of the %d analog inputs configured; the others "
                 "have no value\n",
                 module.name.c_str(), answered, module.inputs);
  }
}
}  // namespace

ModuleIo::ModuleIo(const GatewayConfig& config, const PointMap& map, std::string latchDirectory)
    : map_(map),
      receiveTimeoutMs_(config.receiveTimeoutMs),
      latches_(map.modules.size()),
      latchStore_(std::move(latchDirectory)),
      shortWarned_(map.modules.size()) {
  for (size_t index = 0; index < map.modules.size(); ++index) {
    const ModuleInfo& module = map.modules[index];
    // Inputs come before outputs in the map, so with firstPoint 20 and 8 inputs the first output
    // is point 28; its ownership stands for the whole latch. The check for outputs must come
    // first, or the index could fall on another module's point or past the end.
    const bool ownedLatch = module.family == ModuleFamily::kParallel && module.outputs > 0 &&
                            map.points[module.firstPoint + module.inputs].owned;
    if (ownedLatch) latches_[index] = latchStore_.Find(module.slot);
  }
  const auto add = [&](int com, uint32_t baud, bool checksum) {
    // Held by pointer because a Line contains a mutex and cannot be moved when the vector grows.
    auto line = std::make_unique<Line>();
    line->com = com;
    line->baud = baud;
    line->checksum = checksum;
    lines_.push_back(std::move(line));
  };
  if (config.sxLine.com != 0) add(config.sxLine.com, config.sxLine.baud, config.sxLine.checksum);
  for (const SerialLineConfig& line : config.lines) add(line.com, line.baud, line.checksum);
}

// Takes no locks, so every read and write must have ended before destruction.
ModuleIo::~ModuleIo() {
  for (auto& line : lines_) {
    if (line->handle != KOR_INVALID_HANDLE) uart_Close(line->handle);
  }
}

std::string ModuleIo::Describe(const char* what, IoResult result) {
  char text[kErrorRoom] = "no error code";
  kor_GetErrorMessage(result, text);
  char line[kErrorRoom * 2];
  std::snprintf(line, sizeof line, "%s failed: %s (0x%X)", what, text,
                static_cast<unsigned>(result));
  return line;
}

// Garbled replies count as well as silence. The channel-by-channel readers give up on the module
// for these codes; after any other error they go on to the next channel.
bool ModuleIo::NoReply(IoResult result) {
  return result == KOR_ERR_UART_READ_TIMEOUT || result == KOR_ERR_UART_RESPONSE ||
         result == KOR_ERR_UART_CHECKSUM || result == KOR_ERR_UART_OPEN;
}

// Remote address 5 becomes 4101, which keeps it apart from a slot number in the same library
// parameter.
int ModuleIo::AddressOf(const ModuleInfo& module) {
  return module.family == ModuleFamily::kRemote ? kRemoteAddressBase + module.address : module.slot;
}

// Needs no lock, since lines_ is filled only in the constructor. The first entry with the COM
// number wins.
ModuleIo::Line* ModuleIo::LineOf(const ModuleInfo& module) {
  for (auto& line : lines_) {
    if (line->com == module.com) return line.get();
  }
  return nullptr;
}

KOR_HANDLE ModuleIo::Open(Line& line) {
  if (line.handle != KOR_INVALID_HANDLE) return line.handle;
  const std::string settings =
      "COM" + std::to_string(line.com) + "," + std::to_string(line.baud) + ",N,8,1";
  line.handle = uart_Open(settings.c_str());
  if (line.handle == KOR_INVALID_HANDLE) return KOR_INVALID_HANDLE;
  uart_EnableCheckSum(line.handle, line.checksum ? 1 : 0);
  uart_SetTimeOut(line.handle, static_cast<uint32_t>(receiveTimeoutMs_), kReceiveTimeoutOnly);
  return line.handle;
}

// The mutexes are not recursive: call must not use OnLine again for the same line. The lock is
// taken before Open because Open changes the line's handle.
template <typename Call>
IoResult ModuleIo::OnLine(const ModuleInfo& module, Call call) {
  if (module.family == ModuleFamily::kParallel) {
    std::lock_guard<std::mutex> lock(backplane_);
    return call(KOR_HANDLE{0});
  }
  Line* line = LineOf(module);
  if (line == nullptr) return KOR_ERR_UART_OPEN;
  std::lock_guard<std::mutex> lock(line->mutex);
  const KOR_HANDLE port = Open(*line);
  if (port == KOR_INVALID_HANDLE) return KOR_ERR_UART_OPEN;
  return call(port);
}

void ModuleIo::ReadModule(size_t index, PointValue* values) {
  const ModuleInfo& module = map_.modules[index];
  switch (module.kind) {
    case ModuleKind::kDigital:
      return ReadDigital(index, values);
    case ModuleKind::kAnalogInput:
      return ReadAnalogInputs(index, values);
    case ModuleKind::kAnalogOutput:
      return ReadAnalogOutputs(module, values);
    case ModuleKind::kCounter:
      return ReadCounters(module, values);
  }
}

void ModuleIo::ReadDigital(size_t index, PointValue* values) {
  const ModuleInfo& module = map_.modules[index];
  if (module.family == ModuleFamily::kParallel) {
    // The inputs from the slot's ports; the outputs from what the gateway last wrote to a latch
    // it owns (and alone writes).
    OnLine(module, [&](KOR_HANDLE port) {
      uint32_t inputs = 0;
      // A failed input read does not stop the outputs below from being reported.
      if (kor_ReadDI(port, module.slot, module.inputs, &inputs) == 1) {
        storeBits(inputs & maskOf(module.inputs), module.inputs, values);
      }
      // Outputs follow the inputs: with 8 inputs, output 0 is values[8]. Without a known latch
      // they stay without a value.
      if (latches_[index]) storeBits(*latches_[index], module.outputs, values + module.inputs);
      return KOR_ERR_SUCCESS;
    });
    return;
  }
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  // One call fetches inputs and outputs together, so a failure leaves both untouched.
  const IoResult result = OnLine(module, [&](KOR_HANDLE port) {
    return resultOf(
        kor_ReadDIO(port, AddressOf(module), module.inputs, module.outputs, &inputs, &outputs));
  });
  if (result != KOR_ERR_SUCCESS) return;
  storeBits(inputs, module.inputs, values);
  storeBits(outputs, module.outputs, values + module.inputs);
}

void ModuleIo::ReadAnalogInputs(size_t index, PointValue* values) {
  const ModuleInfo& module = map_.modules[index];
  OnLine(module, [&](KOR_HANDLE port) {
    // Fetched and used inside the lambda, since the flag is guarded by the line's lock.
    char* warned = &shortWarned_[index];
    if (module.raw) {
      std::vector<uint32_t> readings(kAllChannelsRoom, kNoRawReading);
      const IoResult result = resultOf(kor_ReadAIAllHex(port, AddressOf(module), readings.data()));
      if (result == KOR_ERR_SUCCESS) storeReadings(module, readings, warned, values, rawReading);
      return result;
    }
    std::vector<float> readings(kAllChannelsRoom, kNoReading);
    const IoResult result = resultOf(kor_ReadAIAll(port, AddressOf(module), readings.data()));
    if (result == KOR_ERR_SUCCESS) {
      // A read that succeeds says through the last error whether a channel is beyond its range.
      const uint32_t code = kor_GetLastError();
      const bool flagged = code == KOR_ERR_UART_UNDER_RANGE || code == KOR_ERR_UART_EXCEED_RANGE;
      storeReadings(module, readings, warned, values,
                    [flagged](float reading) { return engineeringReading(reading, flagged); });
    }
    return result;
  });
}

void ModuleIo::ReadAnalogOutputs(const ModuleInfo& module, PointValue* values) {
  for (int channel = 0; channel < module.outputs; ++channel) {
    float value = 0;
    // The lock is released between channels, letting other calls on this line in.
    const IoResult result = OnLine(module, [&](KOR_HANDLE port) {
      return resultOf(kor_ReadAO(port, AddressOf(module), channel, module.outputs, &value));
    });
    if (NoReply(result)) return;
    if (result == KOR_ERR_SUCCESS) values[channel] = {static_cast<double>(value), true};
  }
}

void ModuleIo::ReadCounters(const ModuleInfo& module, PointValue* values) {
  for (int channel = 0; channel < module.inputs; ++channel) {
    uint32_t count = 0;
    const IoResult result = OnLine(module, [&](KOR_HANDLE port) {
      return resultOf(kor_ReadCNT(port, AddressOf(module), channel, &count));
    });
    // Channels read before the silence keep their new values.
    if (NoReply(result)) return;
    if (result == KOR_ERR_SUCCESS) values[channel] = {static_cast<double>(count), true};
  }
}

// Merges under the backplane lock, so two writers cannot lose each other's bits. Latch 0b1010 with
// mask 0b0011 and bits 0b0001 becomes 0b1001.
IoResult ModuleIo::WriteLatch(size_t index, uint32_t mask, uint32_t bits) {
  const ModuleInfo& module = map_.modules[index];
  return OnLine(module, [&](KOR_HANDLE) {
    // Bits never written since the gateway started have no known state: they take 0.
    const uint32_t latch = (latches_[index].value_or(0) & ~mask) | (bits & mask);
    // The parallel-bus path refuses only output counts the catalogue never gives.
    if (_kor_WriteDO(module.slot, module.outputs, latch) != 1) return KOR_ERR_IO_CARD_UNSUPPORTED;
    // Remembered and stored only after the write succeeded, so ReadDigital never reports a latch
    // that was refused.
    latches_[index] = latch;
    latchStore_.Keep(module.slot, latch);
    return KOR_ERR_SUCCESS;
  });
}

IoResult ModuleIo::Write(const Point& point, double value) {
  const ModuleInfo& module = map_.modules[point.module];
  if (point.type == PointType::kDigitalOutput) {
    // Channel 3 gives 0b1000; the channel must be below 32.
    const uint32_t bit = 1u << point.channel;
    if (module.family == ModuleFamily::kParallel) {
      // Goes through the remembered latch because the call underneath sets all outputs of the
      // module at once.
      return WriteLatch(point.module, bit, value != 0 ? bit : 0);
    }
    return OnLine(module, [&](KOR_HANDLE port) {
      return resultOf(kor_WriteDOBit(port, AddressOf(module), module.outputs, point.channel,
                                     value != 0 ? 1 : 0));
    });
  }
  // Every point that is not a digital output ends up here, so callers must pass outputs only. The
  // value is narrowed to float precision.
  return OnLine(module, [&](KOR_HANDLE port) {
    return resultOf(kor_WriteAO(port, AddressOf(module), point.channel, module.outputs,
                                static_cast<float>(value)));
  });
}
