// Applies writes to points the configuration gives the gateway, through the library; refuses
// every other write before anything reaches the hardware. Any thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "point_map.h"

class ModuleIo;
class Poller;

enum class WriteStatus {
  kDone,
  kNoSuchPoint,  // no point has this id or index
  kNotOwned,     // an input, or an output the configuration does not give the gateway
  kBadValue,     // not 0 or 1 for a digital output, not finite, or outside what the module takes
  kNoReply,      // the module did not answer (or its line did not open)
  kFailed,       // the library reported another error; error says which
};

struct WriteOutcome {
  WriteStatus status = WriteStatus::kDone;
  std::string error;  // for people: why the write was refused or failed
};

class PointWriter {
 public:
  // With a poller (may be null), each written module is read back into the table before the
  // write returns, so the next read shows its effect.
  PointWriter(const PointMap& map, ModuleIo& io, Poller* poller);
  // Applies the writes (point index, value) in order, or none when any is refused: the outputs
  // of one parallel-bus latch in one write. Stops at the first the library fails.
  WriteOutcome Write(const std::vector<std::pair<size_t, double>>& writes);
  WriteOutcome Write(size_t point, double value);
  WriteOutcome Write(const std::string& id, double value);

 private:
  WriteOutcome Check(size_t index, double value) const;
  // Applies the writes of module (all refer to it); the module's turn is held.
  WriteOutcome Apply(size_t module, const std::vector<std::pair<size_t, double>>& writes);

  const PointMap& map_;
  ModuleIo& io_;
  Poller* poller_;
};
