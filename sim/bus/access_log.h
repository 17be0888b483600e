// An optional record of every port access, for tests that check exact access sequences.
#pragma once

#include <cstddef>
#include <vector>

#include "BrixSim.h"

class AccessLog {
 public:
  void Enable(bool on);
  bool enabled() const { return enabled_; }
  void Record(uint16_t port, uint8_t value, bool isWrite);
  // Copies up to max entries; returns the count recorded in all.
  size_t Copy(BrixSimAccess* out, size_t max) const;

 private:
  bool enabled_ = false;
  std::vector<BrixSimAccess> entries_;
};
