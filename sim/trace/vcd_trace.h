// A waveform file (VCD) of the bit-banged lines: the EEPROM's data and clock lines, the
// controller's data drive enable and the one-wire line. Time advances kMicrosecondsPerAccess
// for every port access of the controller, so a waveform viewer or a protocol decoder sees
// the timing the library's counted port accesses would give on the controller.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_files.h"

struct TraceLevels {
  bool data = true;
  bool clock = true;
  bool driveEnable = false;
  bool oneWire = true;
};

class VcdTrace {
 public:
  static constexpr uint64_t kMicrosecondsPerAccess = 2;

  ~VcdTrace() { Stop(lastTick_); }
  // Starts a new file at path (replacing one being written); false when it cannot be created.
  bool Start(const std::string& path, uint64_t ticks, const TraceLevels& levels);
  // Ends the file at clock tick ticks and forgets it: a reset of the controller, or its end.
  void Stop(uint64_t ticks);
  // Ends the file at clock tick ticks and keeps its path: a trace the program stopped, whose
  // complete file is still to be had.
  void Finish(uint64_t ticks);
  bool active() const { return file_.isOpen(); }
  // The file being written, or the last one Finish ended; "" when none.
  const std::string& path() const { return path_; }
  // Records the levels at clock tick ticks, writing only what changed.
  void Sample(uint64_t ticks, const TraceLevels& levels);

 private:
  void WriteTime(uint64_t time);
  void WriteChange(char id, bool level);
  // Writes the gathered text; a failure is said once and ends the trace.
  bool Flush();
  void Failed();

  HostWrittenFile file_;
  std::string pending_;  // text not yet in the file
  std::string path_;
  uint64_t origin_ = 0;
  uint64_t lastTime_ = 0;
  uint64_t lastTick_ = 0;
  TraceLevels last_;
};
