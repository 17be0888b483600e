// An optional record of every port access, for tests that check exact access sequences.
#pragma once

#include <cstddef>
#include <vector>

#include "BrixSim.h"

class AccessLog {
 public:
  void Enable(bool on);
  bool enabled() const { return enabled_; }
  // Inline: every port access asks, and the log is mostly off.
  void Record(uint16_t port, uint8_t value, bool isWrite) {
    if (enabled_) Append(port, value, isWrite);
  }
  // Copies up to max entries; returns the count recorded in all.
  size_t Copy(BrixSimAccess* out, size_t max) const;

 private:
  void Append(uint16_t port, uint8_t value, bool isWrite);

  bool enabled_ = false;
  std::vector<BrixSimAccess> entries_;
};
