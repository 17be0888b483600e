/*
 * Writes a waveform as text: Start writes the header and the initial levels, Sample appends
 * changes, and Finish adds the end stamp and closes the file. The open file handle decides whether
 * a trace runs; without it Sample and Finish do nothing. File times are ticks since Start, scaled
 * to microseconds.
 */
#include "trace/vcd_trace.h"

#include <algorithm>

namespace {
// One-character VCD identifiers of the four signals.
constexpr char kIdData = '!';
constexpr char kIdClock = '"';
constexpr char kIdDrive = '#';
constexpr char kIdOneWire = '$';
}  // namespace

bool VcdTrace::Start(const std::string& path, uint64_t ticks, const TraceLevels& levels) {
  // The old trace must end first, while origin_ and lastTime_ still belong to it.
  Stop(ticks);
  file_ = std::fopen(path.c_str(), "w");
  path_ = file_ != nullptr ? path : "";
  if (file_ == nullptr) return false;
  origin_ = ticks;
  lastTime_ = 0;
  // The levels dumped at time 0 are the base that the first Sample compares against.
  last_ = levels;
  std::fprintf(file_,
               "$version BrixSim $end\n$timescale 1us $end\n$scope module controller $end\n"
               "$var wire 1 %c sda $end\n$var wire 1 %c scl $end\n"
               "$var wire 1 %c sda_drive $end\n$var wire 1 %c ow $end\n"
               "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n",
               kIdData, kIdClock, kIdDrive, kIdOneWire);
  WriteChange(kIdData, levels.data);
  WriteChange(kIdClock, levels.clock);
  WriteChange(kIdDrive, levels.driveEnable);
  WriteChange(kIdOneWire, levels.oneWire);
  std::fputs("$end\n", file_);
  return true;
}

void VcdTrace::Finish(uint64_t ticks) {
  if (file_ == nullptr) return;
  // A last time stamp marks the end, so that the final levels have a duration.
  const uint64_t end = std::max(lastTime_ + 1, (ticks - origin_) * kMicrosecondsPerAccess);
  // If the last change was at 40 and the scaled tick is also 40, the end stamp is 41.
  std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(end));
  std::fclose(file_);
  file_ = nullptr;
}

void VcdTrace::Stop(uint64_t ticks) {
  Finish(ticks);
  path_.clear();
}

void VcdTrace::WriteChange(char id, bool level) {
  std::fprintf(file_, "%c%c\n", level ? '1' : '0', id);
}

void VcdTrace::Sample(uint64_t ticks, const TraceLevels& levels) {
  if (file_ == nullptr) return;
  // Kept even when no level changed, because the destructor ends the file at this tick.
  lastTick_ = ticks;
  if (levels.data == last_.data && levels.clock == last_.clock &&
      levels.driveEnable == last_.driveEnable && levels.oneWire == last_.oneWire) {
    return;
  }
  // With a start at tick 100, a change at tick 150 is stamped 100 microseconds.
  lastTime_ = (ticks - origin_) * kMicrosecondsPerAccess;
  std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(lastTime_));
  if (levels.data != last_.data) WriteChange(kIdData, levels.data);
  if (levels.clock != last_.clock) WriteChange(kIdClock, levels.clock);
  if (levels.driveEnable != last_.driveEnable) WriteChange(kIdDrive, levels.driveEnable);
  if (levels.oneWire != last_.oneWire) WriteChange(kIdOneWire, levels.oneWire);
  last_ = levels;
}
