/*
 * Turns sampled line levels into VCD text, gathered in pending_ and passed to the file in blocks.
 * Start writes the header and the initial levels, Sample appends a time stamp and the signals that
 * differ from last_, and Finish adds a closing stamp and flushes. A failed write closes the file,
 * after which Sample and Finish do nothing until the next Start.
 */
#include "trace/vcd_trace.h"

#include <algorithm>
#include <cstdio>

namespace {
// One-character VCD identifiers of the four signals.
constexpr char kIdData = '!';
constexpr char kIdClock = '"';
constexpr char kIdDrive = '#';
constexpr char kIdOneWire = '$';
// Text gathered before it goes to the file: as much as a stdio buffer holds, so a reader of the
// growing file (the panel) lags as little as before.
constexpr size_t kFlushBytes = 8192;
}  // namespace

bool VcdTrace::Start(const std::string& path, uint64_t ticks, const TraceLevels& levels) {
  // Clears path_ too, so path() is empty if the open below fails.
  Stop(ticks);
  if (!file_.Open(path)) return false;
  path_ = path;
  origin_ = ticks;
  lastTime_ = 0;
  last_ = levels;
  pending_ = "$version BrixSim $end\n$timescale 1us $end\n$scope module controller $end\n";
  for (const auto& [id, name] : {std::pair<char, const char*>{kIdData, "sda"},
                                 {kIdClock, "scl"},
                                 {kIdDrive, "sda_drive"},
                                 {kIdOneWire, "ow"}}) {
    pending_ += std::string("$var wire 1 ") + id + " " + name + " $end\n";
  }
  pending_ += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  WriteChange(kIdData, levels.data);
  WriteChange(kIdClock, levels.clock);
  WriteChange(kIdDrive, levels.driveEnable);
  WriteChange(kIdOneWire, levels.oneWire);
  pending_ += "$end\n";
  return true;
}

void VcdTrace::Finish(uint64_t ticks) {
  if (!file_.isOpen()) return;
  // A last time stamp marks the end, so that the final levels have a duration.
  WriteTime(std::max(lastTime_ + 1, (ticks - origin_) * kMicrosecondsPerAccess));
  // Flush has already reported its own failure and closed the file; only a failing Close still
  // needs Failed.
  if (Flush() && !file_.Close()) Failed();
}

void VcdTrace::Stop(uint64_t ticks) {
  Finish(ticks);
  path_.clear();
}

bool VcdTrace::Flush() {
  if (file_.Write(pending_.data(), pending_.size())) {
    pending_.clear();
    return true;
  }
  Failed();
  return false;
}

void VcdTrace::Failed() {
  // The reason is fetched before Close, while path_ is kept for the message and until Stop.
  std::fprintf(stderr, "BrixSim: %s: the trace cannot be written (%s); it ends here\n",
               path_.c_str(), file_.reason().c_str());
  pending_.clear();
  file_.Close();
}

void VcdTrace::WriteTime(uint64_t time) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "#%llu\n", static_cast<unsigned long long>(time));
  pending_ += stamp;
}

void VcdTrace::WriteChange(char id, bool level) {
  pending_ += level ? '1' : '0';
  pending_ += id;
  pending_ += '\n';
}

void VcdTrace::Sample(uint64_t ticks, const TraceLevels& levels) {
  if (!file_.isOpen()) return;
  // Noted even when no level changed, because the destructor ends the trace at this tick.
  lastTick_ = ticks;
  if (levels.data == last_.data && levels.clock == last_.clock &&
      levels.driveEnable == last_.driveEnable && levels.oneWire == last_.oneWire) {
    return;
  }
  // With origin_ 100, a change at tick 103 is stamped #6; a Finish at that same tick then stamps
  // #7, as its max forces a later time.
  lastTime_ = (ticks - origin_) * kMicrosecondsPerAccess;
  WriteTime(lastTime_);
  if (levels.data != last_.data) WriteChange(kIdData, levels.data);
  if (levels.clock != last_.clock) WriteChange(kIdClock, levels.clock);
  if (levels.driveEnable != last_.driveEnable) WriteChange(kIdDrive, levels.driveEnable);
  if (levels.oneWire != last_.oneWire) WriteChange(kIdOneWire, levels.oneWire);
  last_ = levels;
  // Smaller amounts wait in memory until a later change or Finish.
  if (pending_.size() >= kFlushBytes) Flush();
}
