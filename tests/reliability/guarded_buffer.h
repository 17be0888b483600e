// An output buffer of exactly the documented room between guard bytes, on the heap so the
// address sanitizer also sees reads and writes past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class GuardedBuffer {
 public:
  static constexpr size_t kGuardSize = 32;
  static constexpr uint8_t kGuard = 0xA5;

  explicit GuardedBuffer(size_t room) : room_(room), bytes_(room + 2 * kGuardSize, kGuard) {}

  uint8_t* data() { return bytes_.data() + kGuardSize; }
  char* text() { return reinterpret_cast<char*>(data()); }
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data());
  }
  // True when neither guard was touched.
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuardSize; ++i) {
      if (bytes_[i] != kGuard || bytes_[kGuardSize + room_ + i] != kGuard) return false;
    }
    return true;
  }
  // True when the room itself is still as filled at construction.
  bool Untouched() const {
    for (size_t i = 0; i < room_; ++i) {
      if (bytes_[kGuardSize + i] != kGuard) return false;
    }
    return true;
  }

 private:
  size_t room_;
  std::vector<uint8_t> bytes_;
};
