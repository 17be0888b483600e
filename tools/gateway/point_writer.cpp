#include "point_writer.h"

#include <cmath>
#include <limits>

#include "module_io.h"
#include "point_table.h"

PointWriter::PointWriter(const PointMap& map, ModuleIo& io, Poller* poller)
    : map_(map), io_(io), poller_(poller) {}

WriteOutcome PointWriter::Write(const std::string& id, double value) {
  const Point* point = map_.Find(id);
  if (point == nullptr) return {WriteStatus::kNoSuchPoint, "no point " + id};
  return Write(static_cast<size_t>(point - map_.points.data()), value);
}

WriteOutcome PointWriter::Write(size_t index, double value) {
  if (index >= map_.points.size()) return {WriteStatus::kNoSuchPoint, "no such point"};
  const Point& point = map_.points[index];
  if (!point.owned) {
    return {WriteStatus::kNotOwned, point.id + " is not given to the gateway"};
  }
  if (point.type == PointType::kDigitalOutput && value != 0 && value != 1) {
    return {WriteStatus::kBadValue, point.id + " takes 0 or 1"};
  }
  const bool fitsFloat =
      std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
  if (point.type == PointType::kAnalogOutput && !fitsFloat) {
    return {WriteStatus::kBadValue, point.id + " takes a finite number"};
  }
  const std::string error = io_.Write(point, value);
  if (poller_ != nullptr) poller_->PollSoon();
  if (!error.empty()) return {WriteStatus::kFailed, point.id + ": " + error};
  return {};
}
