// The gateway's library calls: reading every point of a module and applying one write, on the
// serial lines it opened. The library leaves it to its callers to take turns on one port handle
// and on the SX line's slot selection, so every call here holds one lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "point_map.h"

struct PointValue;

class ModuleIo {
 public:
  // Opens no line yet: each opens at its first use, and again after it failed.
  ModuleIo(const GatewayConfig& config, const PointMap& map);
  ~ModuleIo();
  ModuleIo(const ModuleIo&) = delete;
  ModuleIo& operator=(const ModuleIo&) = delete;

  // Sets owned parallel-bus outputs to 0: their latch cannot be read back, so the gateway starts
  // them in a state it knows.
  void ResetOwnedLatches();
  // Reads the points of module into values (its first point at values[0]); points it cannot read
  // are left invalid.
  void ReadModule(size_t module, PointValue* values);
  // Applies value to the point (an output) through the library: 0 or 1 to a digital output, an
  // engineering value to an analog output. Returns "" or what the library reported.
  std::string Write(const Point& point, double value);

 private:
  struct Line {
    int com = 0;
    uint32_t baud = 0;
    bool checksum = false;
    KOR_HANDLE handle = KOR_INVALID_HANDLE;
  };
  // The port handle that reaches module (0 for the backplane), or KOR_INVALID_HANDLE.
  KOR_HANDLE HandleOf(const ModuleInfo& module);
  static int AddressOf(const ModuleInfo& module);
  void ReadDigital(const ModuleInfo& module, KOR_HANDLE port, PointValue* values);
  void ReadAnalogInputs(const ModuleInfo& module, KOR_HANDLE port, PointValue* values);
  void ReadAnalogOutputs(const ModuleInfo& module, KOR_HANDLE port, PointValue* values);
  void ReadCounters(const ModuleInfo& module, KOR_HANDLE port, PointValue* values);
  static std::string LastError(const char* what);

  const PointMap& map_;
  int receiveTimeoutMs_;
  std::vector<Line> lines_;
  std::mutex mutex_;
};
