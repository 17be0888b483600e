// The gateway's library calls: reading every point of a module and applying writes, on the
// serial lines it opened. The library leaves it to its callers to take turns on one port handle
// and on the SX line's slot selection, so each line (and the backplane) has its own lock, taken
// for one library call at a time: a module that does not answer holds up its own line for one
// time-out, never the other lines.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BrixSDK_CE.h"
#include "latch_store.h"
#include "point_map.h"

struct PointValue;

// What a library call reported: KOR_ERR_SUCCESS, or its error code.
using IoResult = uint32_t;

class ModuleIo {
 public:
  // Opens no line yet: each opens at its first use, and again after it failed. Writes nothing:
  // an owned parallel-bus latch is unknown until written, unless latchDirectory kept it.
  ModuleIo(const GatewayConfig& config, const PointMap& map, std::string latchDirectory = "");
  ~ModuleIo();
  ModuleIo(const ModuleIo&) = delete;
  ModuleIo& operator=(const ModuleIo&) = delete;

  // Reads the points of module into values (its first point at values[0]); points it cannot read
  // are left invalid. A module that does not answer is not asked for its remaining channels.
  void ReadModule(size_t module, PointValue* values);
  // Applies value to the point (an output) through the library: 0 or 1 to a digital output, an
  // engineering value to an analog output.
  IoResult Write(const Point& point, double value);
  // Sets the bits of mask in the latch of a parallel-bus module to those of bits, in one write.
  IoResult WriteLatch(size_t module, uint32_t mask, uint32_t bits);
  // "what failed: the library's message (code)".
  static std::string Describe(const char* what, IoResult result);
  // True for a code that says the module did not answer (or its line did not open).
  static bool NoReply(IoResult result);

 private:
  struct Line {
    int com = 0;
    uint32_t baud = 0;
    bool checksum = false;
    KOR_HANDLE handle = KOR_INVALID_HANDLE;
    std::mutex mutex;
  };
  // Runs call(port) under the lock of module's line with its port handle (0 for the backplane);
  // returns what it reported.
  template <typename Call>
  IoResult OnLine(const ModuleInfo& module, Call call);
  // The open port handle of line, or KOR_INVALID_HANDLE; the line's lock is held.
  KOR_HANDLE Open(Line& line);
  Line* LineOf(const ModuleInfo& module);
  static int AddressOf(const ModuleInfo& module);
  void ReadDigital(size_t index, PointValue* values);
  void ReadAnalogInputs(size_t index, PointValue* values);
  void ReadAnalogOutputs(const ModuleInfo& module, PointValue* values);
  void ReadCounters(const ModuleInfo& module, PointValue* values);

  const PointMap& map_;
  int receiveTimeoutMs_;
  std::vector<std::unique_ptr<Line>> lines_;
  std::mutex backplane_;
  // Per module: the parallel-bus latch the gateway last wrote (the output registers cannot be
  // read back), none before its first write. Guarded by backplane_, as latchStore_.
  std::vector<std::optional<uint32_t>> latches_;
  LatchStore latchStore_;
  // Per module: the warning that it answers fewer analog inputs than configured was given.
  // Guarded by its line's lock.
  std::vector<char> shortWarned_;
};
