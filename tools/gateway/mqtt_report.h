// Report by exception: a point is sent when it changed since it was last sent, an analog value
// only once it moved by the deadband or more, so that noise on an input costs no traffic while a
// real change is never held back. Comparing with what was sent, not with the previous poll, keeps
// a slow drift from hiding below the deadband.
#pragma once

#include <optional>
#include <vector>

#include "point_map.h"
#include "point_table.h"

class ExceptionReport {
 public:
  // deadband: in engineering units, for analog input and output values (raw counts and
  // counters are sent at every change).
  ExceptionReport(const PointMap& map, double deadband);
  // Makes every point news again (after a reconnect: the broker may have lost its state).
  void Forget();
  bool IsNews(size_t point, const PointValue& value) const;
  void Sent(size_t point, const PointValue& value);

 private:
  std::vector<std::optional<PointValue>> sent_;
  std::vector<bool> banded_;  // the points the deadband applies to
  double deadband_;
};
