/*
 * Checks write requests against the point map, sends them to the hardware module by module and
 * reads a module back so that the table shows the result. The overloads end in the one that takes
 * a list, which checks the whole list before the first write. Nothing is undone on failure:
 * modules handled before the failing one keep their new values. Without a Poller there is no turn
 * to take and no read-back.
 */
#include "point_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "module_io.h"
#include "point_table.h"

namespace {
WriteOutcome outcomeOf(const Point& point, IoResult result) {
  if (result == KOR_ERR_SUCCESS) return {};
  const std::string error = point.id + ": " + ModuleIo::Describe("the write", result);
  // Tested first, because Write leaves out the read-back for this status alone.
  if (ModuleIo::NoReply(result)) return {WriteStatus::kNoReply, error};
  const bool outOfRange = result == KOR_ERR_IO_VALUE_RANGE || result == KOR_ERR_IO_CHANNEL_RANGE ||
                          result == KOR_ERR_IO_SLOT_RANGE || result == KOR_ERR_UART_UNDER_RANGE ||
                          result == KOR_ERR_UART_EXCEED_RANGE;
  return {outOfRange ? WriteStatus::kBadValue : WriteStatus::kFailed, error};
}
}  // namespace

PointWriter::PointWriter(const PointMap& map, ModuleIo& io, Poller* poller)
    : map_(map), io_(io), poller_(poller) {}

WriteOutcome PointWriter::Write(const std::string& id, double value) {
  const Point* point = map_.Find(id);
  if (point == nullptr) return {WriteStatus::kNoSuchPoint, "no point " + id};
  return Write(static_cast<size_t>(point - map_.points.data()), value);
}

WriteOutcome PointWriter::Write(size_t index, double value) {
  return Write({{index, value}});
}

WriteOutcome PointWriter::Check(size_t index, double value) const {
  if (index >= map_.points.size()) return {WriteStatus::kNoSuchPoint, "no such point"};
  const Point& point = map_.points[index];
  if (!point.owned) {
    return {WriteStatus::kNotOwned, point.id + " is not given to the gateway"};
  }
  // NaN differs from both 0 and 1 and is refused here as well.
  if (point.type == PointType::kDigitalOutput && value != 0 && value != 1) {
    return {WriteStatus::kBadValue, point.id + " takes 0 or 1"};
  }
  // An analog output is served as a float32, so 1e39 is refused although a double can hold it.
  const bool fitsFloat =
      std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
  if (point.type == PointType::kAnalogOutput && !fitsFloat) {
    return {WriteStatus::kBadValue, point.id + " takes a finite number"};
  }
  return {};
}

WriteOutcome PointWriter::Write(const std::vector<std::pair<size_t, double>>& writes) {
  for (const auto& [index, value] : writes) {
    WriteOutcome refused = Check(index, value);
    if (refused.status != WriteStatus::kDone) return refused;
  }
  // Module by module, in the order the request names them.
  std::vector<size_t> modules;
  for (const auto& write : writes) {
    const size_t module = map_.points[write.first].module;
    if (std::find(modules.begin(), modules.end(), module) == modules.end()) {
      modules.push_back(module);
    }
  }
  for (size_t module : modules) {
    std::vector<std::pair<size_t, double>> mine;
    for (const auto& write : writes) {
      if (map_.points[write.first].module == module) mine.push_back(write);
    }
    // Declared inside the loop, so it is released before the next module's turn is taken and two
    // writers cannot block each other with crossed turns.
    std::unique_lock<std::mutex> turn;
    if (poller_ != nullptr) turn = poller_->TakeTurn(module);
    WriteOutcome outcome = Apply(module, mine);
    // A module that did not answer the write would only time out again; the poll marks it.
    if (poller_ != nullptr && outcome.status != WriteStatus::kNoReply) poller_->Refresh(module);
    if (outcome.status != WriteStatus::kDone) return outcome;
  }
  return {};
}

WriteOutcome PointWriter::Apply(size_t module,
                                const std::vector<std::pair<size_t, double>>& writes) {
  // writes is never empty here, since Write calls Apply only for modules found in its list.
  const Point& first = map_.points[writes.front().first];
  if (map_.modules[module].family == ModuleFamily::kParallel &&
      first.type == PointType::kDigitalOutput) {
    uint32_t mask = 0;
    uint32_t bits = 0;
    // Channels 0 and 3 on and 5 off give mask 0x29 and bits 0x09; channels outside the mask are
    // not part of the request.
    for (const auto& [index, value] : writes) {
      const uint32_t bit = 1u << map_.points[index].channel;
      mask |= bit;
      // Clearing matters when a channel is named twice: 1 and then 0 must end as 0.
      bits = value != 0 ? bits | bit : bits & ~bit;
    }
    return outcomeOf(first, io_.WriteLatch(module, mask, bits));
  }
  for (const auto& [index, value] : writes) {
    // Stops at the first failure; points written before it are not set back.
    WriteOutcome outcome = outcomeOf(map_.points[index], io_.Write(map_.points[index], value));
    if (outcome.status != WriteStatus::kDone) return outcome;
  }
  return {};
}
