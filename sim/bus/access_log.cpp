#include "bus/access_log.h"

#include <algorithm>

void AccessLog::Enable(bool on) {
  enabled_ = on;
  // Switching off keeps the entries, so they can still be copied.
  if (on) entries_.clear();
}

void AccessLog::Append(uint16_t port, uint8_t value, bool isWrite) {
  entries_.push_back({port, value, static_cast<uint8_t>(isWrite ? 1 : 0)});
}

size_t AccessLog::Copy(BrixSimAccess* out, size_t max) const {
  if (out != nullptr) std::copy_n(entries_.begin(), std::min(max, entries_.size()), out);
  return entries_.size();
}
