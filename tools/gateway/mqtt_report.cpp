/*
 * Remembers for each point the value last sent and compares new values with it. IsNews changes
 * nothing, so the caller has to follow a successful send with Sent, or the same change stays news.
 * Points are indexes into the map given to the constructor.
 */
#include "mqtt_report.h"

#include <cmath>

ExceptionReport::ExceptionReport(const PointMap& map, double deadband)
    : sent_(map.points.size()), banded_(map.points.size()), deadband_(deadband) {
  for (size_t index = 0; index < map.points.size(); ++index) {
    const Point& point = map.points[index];
    const bool engineering = !map.modules[point.module].raw;
    // An analog output is banded even on a raw module, an analog input only when its module is not
    // raw.
    banded_[index] = point.type == PointType::kAnalogOutput ||
                     (point.type == PointType::kAnalogInput && engineering);
  }
}

void ExceptionReport::Forget() {
  for (std::optional<PointValue>& sent : sent_) sent.reset();
}

bool ExceptionReport::IsNews(size_t point, const PointValue& value) const {
  const std::optional<PointValue>& sent = sent_[point];
  if (!sent || sent->valid != value.valid) return true;
  // While invalid, only a change of range counts; the number is ignored.
  if (!value.valid) return value.range != sent->range;
  if (value.value == sent->value) return false;
  // A value exactly one deadband away counts, though its difference came out a little short in
  // binary (5.1 - 5.0 < 0.1).
  constexpr double kRounding = 1 - 1e-9;
  return !banded_[point] || std::fabs(value.value - sent->value) >= deadband_ * kRounding;
}

void ExceptionReport::Sent(size_t point, const PointValue& value) {
  sent_[point] = value;
}
