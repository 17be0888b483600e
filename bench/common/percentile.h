// The nearest-rank percentile, the one definition the benches report.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// The share (0..1) percentile of sorted, non-empty samples: the smallest sample that at least
// that share of the samples does not exceed.
inline double bench_Percentile(const std::vector<double>& sorted, double share) {
  const double rank = std::ceil(share * static_cast<double>(sorted.size()));
  const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}
