// Applies a write to a point the configuration gives the gateway, through the library; refuses
// every other write before anything reaches the hardware. Any thread.
#pragma once

#include <string>

#include "point_map.h"

class ModuleIo;
class Poller;

enum class WriteStatus {
  kDone,
  kNoSuchPoint,  // no point has this id or index
  kNotOwned,     // an input, or an output the configuration does not give the gateway
  kBadValue,     // a digital output takes 0 or 1; an analog output a finite float
  kFailed,       // the library reported an error; error says which
};

struct WriteOutcome {
  WriteStatus status = WriteStatus::kDone;
  std::string error;  // for people: why the write was refused or failed
};

class PointWriter {
 public:
  // poller (may be null) polls at once after each applied write, so readers see its effect.
  PointWriter(const PointMap& map, ModuleIo& io, Poller* poller);
  WriteOutcome Write(size_t point, double value);
  WriteOutcome Write(const std::string& id, double value);

 private:
  const PointMap& map_;
  ModuleIo& io_;
  Poller* poller_;
};
